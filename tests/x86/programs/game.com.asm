; A text-mode game loop, as small DOS games run: its own INT 8 handler (chained to the
; BIOS's) counts ticks and moves a comet one column a tick along row 2 for the first
; eight ticks; the main loop polls INT 16h 01h, takes keys by 00h and moves the player
; with the arrows, all drawn straight into B800h. Esc ends the game once eight ticks
; have passed; the handler is removed and the vector checked, and the BIOS tick count
; (INT 1Ah) must have moved with the handler's. Return code 0, or 1 (vector not given
; back), 2 (the ticks disagree) or 3 (the cursor shape it kept at the start and gave
; back is no visible cursor). The score line tells the player's moves.
org 100h
FRAMES equ 8

start:
  mov ah, 03h                   ; the cursor's shape, to give back at the end
  mov bh, 0
  int 10h
  mov [shape], cx
  mov ax, 0003h
  int 10h
  mov ah, 01h                   ; no cursor while the game runs
  mov cx, 2000h
  int 10h
  push es
  mov ax, 0B800h
  mov es, ax
  xor di, di                    ; the title bar, white on red
  mov cx, 80
  mov ax, 4F20h
  rep stosw
  mov di, 2*34
  mov si, title
  mov ah, 4Fh
.t:
  lodsb
  cmp al, 0
  je .drawn
  stosw
  jmp .t
.drawn:
  pop es
  call draw_player
  xor ah, ah
  int 1Ah
  mov [start_ticks], dx
  ; the handler in, the old vector kept
  mov ax, 3508h
  int 21h
  mov [old8], bx
  mov [old8+2], es
  mov ax, 2508h
  mov dx, timer
  int 21h
  push ds
  pop es
play:
  mov ah, 01h
  int 16h
  jz .idle
  mov ah, 00h
  int 16h
  cmp al, 1Bh
  jne .move
  mov byte [quit], 1
  jmp .idle
.move:
  cmp al, 0
  jne .idle
  mov bx, [py]
  mov cx, [px]
  cmp ah, 48h
  jne .n1
  dec bx
.n1:
  cmp ah, 50h
  jne .n2
  inc bx
.n2:
  cmp ah, 4Bh
  jne .n3
  dec cx
.n3:
  cmp ah, 4Dh
  jne .n4
  inc cx
.n4:
  push bx
  push cx
  call erase_player
  pop word [px]
  pop word [py]
  inc word [moves]
  call draw_player
.idle:
  cmp byte [quit], 0
  je play
  cmp word [ticks], FRAMES
  jb play
  ; the game is over: the handler out, the vector as it was
  push ds
  lds dx, [old8]
  mov ax, 2508h
  int 21h
  pop ds
  xor ah, ah
  int 1Ah
  sub dx, [start_ticks]
  mov [bios_ticks], dx
  mov ax, 3508h
  int 21h
  mov byte [code], 1
  cmp bx, [old8]
  jne .over
  mov ax, es
  cmp ax, [old8+2]
  jne .over
  mov byte [code], 2
  mov ax, [bios_ticks]          ; the BIOS counted while the handler did (one either way)
  sub ax, [ticks]
  inc ax
  cmp ax, 2
  ja .over
  mov byte [code], 0
.over:
  push cs
  pop es
  mov ah, 02h                   ; the score below the field, and the cursor back
  mov bh, 0
  mov dx, 1500h
  int 10h
  mov ax, [moves]
  add al, '0'
  mov [score_digit], al
  mov ah, 09h
  mov dx, score
  int 21h
  mov ah, 01h
  mov cx, [shape]
  int 10h
  ; a shape that shows no cursor (hidden, or no lines) was not the user's
  cmp byte [code], 0
  jne .ended
  mov byte [code], 3
  test ch, 20h
  jnz .ended
  cmp cx, 0
  je .ended
  mov byte [code], 0
.ended:
  mov ah, 4Ch
  mov al, [code]
  int 21h

draw_player:
  mov ax, 0E40h                 ; '@' yellow
  jmp put_player
erase_player:
  mov ax, 0720h
put_player:
  push es
  mov bx, 0B800h
  mov es, bx
  mov di, [py]
  imul di, di, 160
  add di, [px]
  add di, [px]
  stosw
  pop es
  ret

; INT 8: a tick. The comet moves while the first FRAMES ticks last; the BIOS's handler
; then counts the tick and answers the interrupt controller.
timer:
  push ax
  push di
  push es
  mov ax, 0B800h
  mov es, ax
  cmp word [cs:ticks], FRAMES
  jae .chain
  mov di, [cs:ticks]
  shl di, 1
  add di, 2*160
  mov ax, 0B2Eh                 ; the trail
  stosw
  mov ax, 0B2Ah                 ; the comet, bright cyan
  stosw
.chain:
  inc word [cs:ticks]
  pop es
  pop di
  pop ax
  jmp far [cs:old8]

title       db 'COMET CHASE', 0
score       db 'Moves: '
score_digit db '0', 0Dh, 0Ah, '$'
px          dw 40
py          dw 12
moves       dw 0
quit        db 0
code        db 0
ticks       dw 0
start_ticks dw 0
bios_ticks  dw 0
old8        dd 0
shape       dw 0
