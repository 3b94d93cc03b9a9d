; Files through handles: create OUT.TXT, write "parent1 ", let CHILD.COM write into
; the same handle (inherited), write " parent2", close; then read it back and show
; it on row 1; find *.TXT through its own DTA and show the names on row 2. The return
; code is the number of entries found.
org 100h
  mov sp, stack_top
  mov ah, 4Ah
  mov bx, 200h
  int 21h
  mov ah, 3Ch
  xor cx, cx
  mov dx, name
  int 21h
  jc bad
  cmp ax, 5
  jne bad                ; handles 0-4 are the standard ones
  mov bx, ax
  mov ah, 40h
  mov cx, 8
  mov dx, part1
  int 21h
  mov [block + 4], cs
  mov ax, 4B00h
  mov dx, child
  mov bx, block
  int 21h
  jc bad
  mov ah, 40h
  mov bx, 5
  mov cx, 8
  mov dx, part2
  int 21h
  mov ah, 3Eh
  int 21h
  ; read it back
  mov ax, 3D00h
  mov dx, name
  int 21h
  jc bad
  mov bx, ax
  mov ah, 3Fh
  mov cx, 100
  mov dx, buffer
  int 21h
  mov si, ax
  mov byte [buffer + si], '$'
  mov ah, 3Eh
  int 21h
  mov ah, 09h
  mov dx, newline
  int 21h
  mov ah, 09h
  mov dx, buffer
  int 21h
  mov ah, 09h
  mov dx, newline
  int 21h
  ; finds through a DTA of its own
  mov ah, 1Ah
  mov dx, dta
  int 21h
  xor bp, bp
  mov ah, 4Eh
  xor cx, cx
  mov dx, pattern
  int 21h
next:
  jc finished
  inc bp
  mov si, dta + 1Eh
show:
  lodsb
  or al, al
  jz shown
  mov dl, al
  mov ah, 02h
  int 21h
  jmp show
shown:
  mov dl, ' '
  mov ah, 02h
  int 21h
  mov ah, 4Fh
  int 21h
  jmp next
finished:
  mov ax, bp
  mov ah, 4Ch
  int 21h
bad:
  mov ax, 4CFFh
  int 21h
name db 'OUT.TXT', 0
pattern db '*.TXT', 0
child db 'CHILD.COM', 0
ctail db 2, ' W', 13
block dw 0, ctail, 0, 0, 0, 0, 0
part1 db 'parent1 '
part2 db ' parent2'
newline db 13, 10, '$'
dta times 43 db 0
buffer times 110 db 0
  times 256 db 0
stack_top:
