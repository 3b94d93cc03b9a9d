; Text three ways (DOS string output, BIOS teletype, video memory), then return code 7.
org 100h
  mov ah, 09h
  mov dx, greeting
  int 21h
  mov ax, 0E21h        ; "!" by teletype
  int 10h
  push ds
  mov ax, 0B800h
  mov es, ax
  mov di, 2*160 + 2*10 ; row 2, column 10
  mov ax, 1E58h        ; "X", yellow on blue
  stosw
  mov al, 'Y'
  stosw
  pop ds
  mov ax, 4C07h
  int 21h
greeting db 'Hello from x86$'
