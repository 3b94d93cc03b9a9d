; Handlers of its own. Tail C: an INT 24h handler that answers retry once, then fail,
; while opening A:\X on a drive without a diskette; the return code is the number of
; calls (2) when the open failed. Tail B: an INT 23h handler that counts and returns
; (IRET: go on), then reads a key with 08h: the return code is the count and the key.
; Tail T: an INT 1Ch handler that counts ticks; the program waits (HLT) for three.
org 100h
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
