; A stand-in for an x86 GANTREX.EXE (a .COM image under an .EXE name): it reads the
; launcher's tail (status digit, the buffer's offset and segment in five decimal
; digits each, the home folder), adds S to C:\KELV\STARTS.TXT and writes its next
; command into the hand-off buffer: on the first start C:\KELV\CHILD.COM, then $BYE$.
org 100h
  mov ax, 3D02h
  mov dx, starts
  int 21h
  jnc .opened
  mov ah, 3Ch
  xor cx, cx
  int 21h
.opened:
  mov bx, ax
  mov ax, 4202h
  xor cx, cx
  xor dx, dx
  int 21h
  mov ah, 40h
  mov cx, 1
  mov dx, 81h
  int 21h
  mov ah, 3Eh
  int 21h
  mov ah, 09h
  mov dx, start_text
  int 21h
  mov dl, [81h]
  mov ah, 02h
  int 21h
  mov dl, ' '
  int 21h
  mov si, 82h
  call number
  mov di, ax            ; the offset
  call number
  mov es, ax            ; the segment
  mov si, bye
  cmp byte [81h], '0'
  jne copy
  mov si, child
copy:
  lodsb
  stosb
  or al, al
  jnz copy
  mov ax, 4C00h
  int 21h
; Five decimal digits at SI into AX; SI moves past them.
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
start_text db 'start $'
child db 'C:\KELV\CHILD.COM', 0
bye db '$BYE$', 0
starts db 'C:\KELV\STARTS.TXT', 0
