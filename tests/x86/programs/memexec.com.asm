; Memory on the chain: allocating all memory fails with the largest block in BX; a
; shrink of its own block to 4 KB; then 48h/49h; then an exec of CHILD.COM with a tail
; (needs the freed memory); the return code is the child's plus 10h, after 4Dh.
org 100h
  mov sp, stack_top
  mov ah, 48h
  mov bx, 0FFFFh
  int 21h
  jnc bad               ; a program owns all memory when it starts
  cmp ax, 8
  jne bad
  mov ah, 4Ah           ; shrink to 4 KB (ES is the PSP)
  mov bx, 100h
  int 21h
  jc bad
  mov ah, 48h           ; a block of 1 KB, freed again
  mov bx, 40h
  int 21h
  jc bad
  mov es, ax
  mov ah, 49h
  int 21h
  jc bad
  push cs
  pop es
  mov [block + 4], cs   ; the tail's segment
  mov ax, 4B00h
  mov dx, child
  mov bx, block
  int 21h
  jc bad
  mov ah, 4Dh
  int 21h
  cmp ah, 0
  jne bad
  add al, 10h
  mov ah, 4Ch
  int 21h
bad:
  mov ax, 4CFFh
  int 21h
child db 'CHILD.COM', 0
tail db 4, ' abc', 13
block dw 0, tail, 0, 0, 0, 0, 0
  times 256 db 0
stack_top:
