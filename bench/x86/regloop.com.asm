; The register loop: 2,000 x 10,000 rounds of four register instructions.
org 100h
  mov si, 2000
outer:
  mov cx, 10000
inner:
  add ax, bx
  xor dx, ax
  dec cx
  jnz inner
  dec si
  jnz outer
  int 20h
