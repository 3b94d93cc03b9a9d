; A child: its return code is the length of its tail; it writes "child" to handle 5
; when the tail says W (a handle its parent opened and it inherited).
org 100h
  cmp byte [82h], 'W'
  jne done
  mov ah, 40h
  mov bx, 5
  mov cx, 5
  mov dx, text
  int 21h
done:
  mov al, [80h]
  mov ah, 4Ch
  int 21h
text db 'child'
