; CPU cases, each showing P (passed) or F on the screen from column 0 of row 0, in
; order: far jump and call, offset wrap at 64 KB, A20 wrap and the HMA, self-modifying
; code, REP MOVSB with CX=0, a backwards REP MOVSB, port 61h kept. The return code is
; the number of failed cases.
org 100h
  mov byte [failed], 0
  ; 1: far jump and far call through a pointer, in the program's own segment
  mov [vec + 2], cs
  mov word [vec], far_target
  mov byte [flag], 0
  jmp far [vec]
back_from_jump:
  mov word [vec], far_sub
  call far [vec]
  cmp byte [flag], 2
  call report
  ; 2: a byte store at offset FFFFh and a LODSB from there wrap to 0000h
  push es
  mov ax, cs
  add ax, 0x1000
  mov es, ax
  mov byte [es:0], 0x11
  mov di, 0xFFFF
  mov al, 0x5A
  stosb                       ; writes at FFFFh; DI wraps to 0
  cmp di, 0
  jne .bad2
  mov al, [es:0xFFFF]
  cmp al, 0x5A
  jne .bad2
  mov al, [es:0]
  cmp al, 0x11
.bad2:
  pop es
  call report
  ; 3: with A20 off, FFFF:0010 is 0000:0000; with it on (port 92h), the HMA
  push ds
  push es
  xor ax, ax
  mov ds, ax
  mov ax, 0xFFFF
  mov es, ax
  mov al, [0]
  mov bl, [es:0x10]
  cmp al, bl
  jne .bad3
  in al, 92h
  or al, 2
  out 92h, al
  mov byte [es:0x10], 0x77
  mov al, [es:0x10]
  cmp al, 0x77
  jne .bad3
  cmp byte [0], 0x77          ; 0000:0000 is the vector table, never 77h here
  je .bad3
  in al, 92h
  and al, 0FDh
  out 92h, al
  xor ax, ax                  ; ZF set: passed
.bad3:
  pop es
  pop ds
  call report
  ; 4: self-modifying code: the MOV's immediate changed before it runs
  mov byte [patch + 1], 0x42
  jmp short patch             ; (a jump, as a real CPU's prefetch queue would want)
patch:
  mov al, 0x00
  cmp al, 0x42
  call report
  ; 5: REP MOVSB with CX=0 moves nothing
  mov si, src
  mov di, dst
  mov byte [dst], 0x99
  xor cx, cx
  cld
  rep movsb
  cmp byte [dst], 0x99
  jne .bad5
  cmp si, src
.bad5:
  call report
  ; 6: backwards: STD and REP MOVSB copy from the last byte down
  mov si, src + 3
  mov di, dst + 3
  mov cx, 4
  std
  rep movsb
  cld
  mov ax, [dst]
  cmp ax, [src]
  jne .bad6
  mov ax, [dst + 2]
  cmp ax, [src + 2]
  jne .bad6
  cmp si, src - 1
.bad6:
  call report
  ; 7: port 61h as the BIOS keeps it, read back (bits 4 and 5 move with the timer)
  in al, 61h
  and al, 0CFh
  mov bl, al
  in al, 61h
  and al, 0CFh
  cmp al, bl
  call report
  mov al, [failed]
  mov ah, 4Ch
  int 21h

far_target:
  inc byte [flag]
  jmp back_from_jump
far_sub:
  inc byte [flag]
  retf

; ZF set: passed. Shows P or F at the next column of row 0.
report:
  pushf
  push es
  push ax
  push di
  mov ax, 0B800h
  mov es, ax
  mov di, [column]
  mov al, 'P'
  push bp
  mov bp, sp
  test word [bp + 8], 0x40
  pop bp
  jnz .shown
  mov al, 'F'
  inc byte [failed]
.shown:
  mov ah, 07h
  stosw
  mov [column], di
  pop di
  pop ax
  pop es
  popf
  ret

vec dw 0, 0
flag db 0
failed db 0
column dw 0
src db 1, 2, 3, 4
dst db 0, 0, 0, 0
