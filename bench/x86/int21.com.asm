; INT 21h round trips: 1,000,000 calls of function 19h (the current drive).
org 100h
  mov si, 100
outer:
  mov cx, 10000
calls:
  mov ah, 19h
  int 21h
  loop calls
  dec si
  jnz outer
  int 20h
