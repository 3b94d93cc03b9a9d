; A program with its own Ctrl-Break and critical-error handlers, as an editor or a
; file manager keeps them: INT 23h counts the breaks and returns by IRET, so that the
; input goes on; INT 24h records the drive, the error and the kind of failure, answers
; retry the first time and fail the second (abort, as careful programs do, where the
; call does not allow fail). It reads a key (08h, which checks for a
; break), then opens a file on A: (no diskette) and shows what each handler saw and
; what the call returned. Both vectors are DOS's again when it ends (DOS gives them
; back from the PSP).
org 100h
  mov ax, 2523h
  mov dx, on_break
  int 21h
  mov ax, 2524h
  mov dx, on_critical
  int 21h
  mov dx, ask
  mov ah, 09h
  int 21h
  mov ah, 08h
  int 21h
  mov [key], al
  mov ax, 3D00h
  mov dx, file_name
  int 21h
  mov [open_ax], ax
  mov byte [open_carry], '0'
  jnc .opened
  mov byte [open_carry], '1'
.opened:
  ; the report: breaks, key, critical calls, drive, error, AH's bits, what open gave
  mov al, [breaks]
  add al, '0'
  mov [r_breaks], al
  mov al, [key]
  mov [r_key], al
  mov al, [criticals]
  add al, '0'
  mov [r_crit], al
  mov al, [crit_drive]
  add al, 'A'
  mov [r_drive], al
  mov al, [crit_error]
  mov di, r_error
  call hex
  mov al, [crit_ah]
  mov di, r_ah
  call hex
  mov al, [open_ax+1]
  mov di, r_ax
  call hex
  mov al, [open_ax]
  call hex
  mov dx, report
  mov ah, 09h
  int 21h
  mov ax, 4C00h
  int 21h

hex:                            ; AL as two hex digits at DI
  push ax
  shr al, 4
  call .digit
  pop ax
  and al, 0Fh
.digit:
  add al, '0'
  cmp al, '9'
  jbe .put
  add al, 7
.put:
  mov [di], al
  inc di
  ret

on_break:
  inc byte [cs:breaks]
  iret

on_critical:
  ; AL: the drive; AH: the kind (bit 7 clear for a disk); DI: the error
  mov [cs:crit_drive], al
  mov [cs:crit_ah], ah
  push bx                       ; DOS wants BX kept
  mov bl, ah
  mov ax, di
  mov [cs:crit_error], al
  inc byte [cs:criticals]
  mov al, 1                     ; retry
  cmp byte [cs:criticals], 1
  je .answer
  mov al, 2                     ; abort, where DOS does not offer fail
  test bl, 08h
  jz .answer
  mov al, 3                     ; fail
.answer:
  pop bx
  iret

ask        db 'Press a key: $'
file_name  db 'A:\DATA.TXT', 0
breaks     db 0
criticals  db 0
key        db 0
crit_drive db 0
crit_ah    db 0
crit_error db 0
open_ax    dw 0
report     db 0Dh, 0Ah, 'breaks '
r_breaks   db '?', ' key '
r_key      db '?', ' criticals '
r_crit     db '?', ' drive '
r_drive    db '?', ' error '
r_error    db '??', ' ah '
r_ah       db '??', ' open carry '
open_carry db '?', ' ax '
r_ax       db '????', 0Dh, 0Ah, '$'
