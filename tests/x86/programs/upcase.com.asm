; A filter: standard input to standard output in capitals; then, on standard error,
; what IOCTL 44h 00h says of handles 0 and 1 (four hex digits each) and "done".
org 100h
next:
  mov ah, 3Fh
  xor bx, bx
  mov cx, 64
  mov dx, buffer
  int 21h
  jc finish
  test ax, ax
  jz finish
  mov cx, ax
  mov bp, ax
  mov si, buffer
upper:
  mov al, [si]
  cmp al, 'a'
  jb keep
  cmp al, 'z'
  ja keep
  sub byte [si], 20h
keep:
  inc si
  loop upper
  mov cx, bp
  mov ah, 40h
  mov bx, 1
  mov dx, buffer
  int 21h
  jmp next
finish:
  xor bx, bx
  call info
  mov bx, 1
  call info
  mov ah, 40h
  mov bx, 2
  mov cx, done_end - done
  mov dx, done
  int 21h
  mov ax, 4C00h
  int 21h
; The device information word of handle BX, in hex and a blank, to standard error.
info:
  mov ax, 4400h
  int 21h
  mov di, hex
  mov cx, 4
digit:
  rol dx, 4
  mov al, dl
  and al, 0Fh
  add al, '0'
  cmp al, '9'
  jbe put
  add al, 'A' - '0' - 10
put:
  mov [di], al
  inc di
  loop digit
  mov ah, 40h
  mov bx, 2
  mov cx, 5
  mov dx, hex
  int 21h
  ret
hex db '0000 '
done db 'done', 13, 10
done_end:
buffer:
