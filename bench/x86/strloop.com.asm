; The string loop: 200 rounds of a REP MOVSW of 32,768 words into the next 64 KB, and
; a LODSB/INC/STOSB loop over 4,096 bytes.
org 100h
  mov ax, cs
  add ax, 1000h
  mov es, ax
  mov bp, 200
round:
  xor si, si
  xor di, di
  mov cx, 8000h
  cld
  rep movsw
  xor si, si
  mov di, 8000h
  mov cx, 1000h
bytes:
  lodsb
  inc al
  stosb
  loop bytes
  dec bp
  jnz round
  int 20h
