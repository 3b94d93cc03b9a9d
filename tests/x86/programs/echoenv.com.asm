; A child of the command processor: it shows its tail in brackets and its environment
; one string a line, then the path DOS put after it; its return code is the tail's
; length plus 40h.
org 100h
  mov dx, tail_text
  mov ah, 09h
  int 21h
  mov cl, [80h]
  xor ch, ch
  mov si, 81h
.tail:
  jcxz .tailed
  lodsb
  mov dl, al
  mov ah, 02h
  int 21h
  dec cx
  jmp .tail
.tailed:
  mov dx, close_text
  mov ah, 09h
  int 21h
  push ds
  mov ds, [2Ch]
  xor si, si
.string:
  cmp byte [si], 0
  je .strings_done
  call line
  jmp .string
.strings_done:
  add si, 3                     ; the zero, then the count word
  call line
  pop ds
  mov al, [80h]
  add al, 40h
  mov ah, 4Ch
  int 21h

line:                           ; DS:SI zero-ended, then CR LF
  lodsb
  cmp al, 0
  je .end
  mov dl, al
  mov ah, 02h
  int 21h
  jmp line
.end:
  mov dl, 0Dh
  mov ah, 02h
  int 21h
  mov dl, 0Ah
  int 21h
  ret

tail_text  db 'tail [$'
close_text db ']', 0Dh, 0Ah, '$'
