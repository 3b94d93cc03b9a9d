; Handlers of its own. Tail C: an INT 24h handler that answers retry once, then fail,
; while opening A:\X on a drive without a diskette; the return code is the number of
; calls (2) when the open failed. Tail B: an INT 23h handler that counts and returns
; (IRET: go on), then reads a key with 08h: the return code is the count and the key.
; Tail T: an INT 1Ch handler that counts ticks; the program waits (HLT) for three.
; Tail E: the same with an INT 8 handler that chains to the old vector. Tail K: an
; INT 9 handler that reads each make code at port 60h and chains; once it has seen
; one, INT 16h gives the key: the return code is its character.
org 100h
  cmp byte [82h], 'E'
  je timer_chain
  cmp byte [82h], 'K'
  je keyboard
  cmp byte [82h], 'C'
  je critical
  cmp byte [82h], 'B'
  je ctrl_break
  cmp byte [82h], 'T'
  je timer
  mov ax, 4CFFh
  int 21h

critical:
  mov ax, 2524h
  mov dx, on_critical
  int 21h
  mov ax, 3D00h
  mov dx, on_a
  int 21h
  jnc .bad
  mov al, [calls]
  mov ah, 4Ch
  int 21h
.bad:
  mov ax, 4CFEh
  int 21h
on_critical:
  inc byte [cs:calls]
  mov al, 1             ; retry
  cmp byte [cs:calls], 1
  je .answer
  mov al, 3             ; fail
.answer:
  iret
calls db 0
on_a db 'A:\X', 0

ctrl_break:
  mov ax, 2523h
  mov dx, on_break
  int 21h
  mov ah, 08h
  int 21h
  mov ah, [breaks]
  xchg al, ah           ; AL the count... AH the key: returned as AL = count + key
  add al, ah
  mov ah, 4Ch
  int 21h
on_break:
  inc byte [cs:breaks]
  iret
breaks db 0

timer:
  mov ax, 251Ch
  mov dx, on_tick
  int 21h
  sti
.wait:
  hlt
  cmp byte [ticks], 3
  jb .wait
  mov ax, 251Ch         ; the old vector back is DOS's business at the end
  mov ax, 4C00h
  int 21h
on_tick:
  inc byte [cs:ticks]
  iret
ticks db 0

timer_chain:
  mov ax, 3508h
  int 21h
  mov [old8], bx
  mov [old8 + 2], es
  mov ax, 2508h
  mov dx, on_timer
  int 21h
  sti
.wait:
  hlt
  cmp byte [ticks], 3
  jb .wait
  cli
  push ds
  lds dx, [old8]
  mov ax, 2508h
  int 21h
  pop ds
  sti
  mov ax, 4C00h
  int 21h
on_timer:
  inc byte [cs:ticks]
  jmp far [cs:old8]
old8 dw 0, 0

keyboard:
  mov ax, 3509h
  int 21h
  mov [old9], bx
  mov [old9 + 2], es
  mov ax, 2509h
  mov dx, on_key
  int 21h
  sti
.wait:
  hlt
  cmp byte [makes], 0
  je .wait
  mov ah, 00h
  int 16h
  push ax
  push ds
  lds dx, [old9]
  mov ax, 2509h
  int 21h
  pop ds
  pop ax
  mov ah, 4Ch
  int 21h
on_key:
  push ax
  in al, 60h
  test al, 80h
  jnz .chain
  inc byte [cs:makes]
.chain:
  pop ax
  jmp far [cs:old9]
old9 dw 0, 0
makes db 0
