; Faults by the tail's first letter: D divides by zero with an INT 0 handler of its
; own (which skips the DIV and counts), Z divides by zero without one, I runs an
; invalid instruction, W overwrites the vector table and the BIOS data area and jumps
; into garbage, L loops for ever, K waits for a key through INT 16h, R through DOS, A
; divides by zero in an AAM (which the library divides on the host), P runs an
; instruction of sixty prefixes.
org 100h
  cmp byte [82h], 'A'
  je aam_zero
  cmp byte [82h], 'P'
  je prefixes
  cmp byte [82h], 'K'
  je bios_key
  cmp byte [82h], 'R'
  je dos_key
  mov al, [82h]
  cmp al, 'D'
  je handled_divide
  cmp al, 'Z'
  je plain_divide
  cmp al, 'I'
  je invalid
  cmp al, 'W'
  je wild
forever:
  jmp forever

handled_divide:
  mov ax, 2500h
  mov dx, on_divide
  int 21h
  xor bx, bx
  mov ax, 1
  div bx                ; 2 bytes: F7 F3
  div bx
  mov al, [count]
  mov ah, 4Ch
  int 21h
on_divide:              ; the frame's IP is the DIV itself: step over it
  push bp
  mov bp, sp
  add word [bp + 2], 2
  pop bp
  inc byte [cs:count]
  iret
count db 0x30

plain_divide:
  xor cx, cx
  mov ax, 5
  div cx
  mov ax, 4C01h
  int 21h

invalid:
  db 0x0F, 0xFF         ; no such instruction
  mov ax, 4C01h
  int 21h

wild:
  cli
  xor ax, ax
  mov es, ax
  xor di, di
  mov cx, 0x300         ; the vector table and the BIOS data area
  mov ax, 0xF4F4
  rep stosw
  mov ax, 0x9000
  mov es, ax
  xor di, di
  mov cx, 0x8000
  mov ax, 0x0B0B        ; garbage to run into
  rep stosw
  sti
  jmp 0x9000:0x0000

bios_key:
  mov ah, 00h
  int 16h
  mov ax, 4C11h
  int 21h
dos_key:
  mov ah, 08h
  int 21h
  mov ax, 4C12h
  int 21h

aam_zero:
  mov ax, 1234h
  db 0xD4, 0x00         ; AAM with a base of 0
  mov ax, 4C01h
  int 21h

prefixes:
  times 60 db 0xF3      ; REP sixty times: longer than any instruction a CPU runs
  movsb
  mov ax, 4C01h
  int 21h
