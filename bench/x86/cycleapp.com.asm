; The application of the x86 launcher cycle: each start counts itself in C:\COUNT.BIN
; (a word of starts, then a word of cycles) and leaves C:\KELV\NOOP.COM|x until that
; many starts, then $BYE$, at the buffer the tail names.
org 100h
  mov ax, 3D02h
  mov dx, count_name
  int 21h
  jc fail
  mov bx, ax
  mov ah, 3Fh
  mov cx, 4
  mov dx, counts
  int 21h
  inc word [counts]
  mov ax, 4200h
  xor cx, cx
  xor dx, dx
  int 21h
  mov ah, 40h
  mov cx, 2
  mov dx, counts
  int 21h
  mov ah, 3Eh
  int 21h
  mov si, 82h
  call number
  mov di, ax
  call number
  mov es, ax
  mov si, bye
  mov ax, [counts]
  cmp ax, [counts + 2]
  jae copy
  mov si, noop
copy:
  lodsb
  stosb
  or al, al
  jnz copy
  mov ax, 4C00h
  int 21h
fail:
  mov ax, 4C01h
  int 21h
number:
  xor ax, ax
  mov cx, 5
.digit:
  mov bx, 10
  mul bx
  mov bl, [si]
  sub bl, '0'
  xor bh, bh
  add ax, bx
  inc si
  loop .digit
  ret
count_name db 'C:\COUNT.BIN', 0
noop db 'C:\KELV\NOOP.COM|x', 0
bye db '$BYE$', 0
counts dw 0, 0
