; Exec 4B03h: OVL.EXE loaded at a block of its own with the block's segment as the
; relocation factor, then called there (it shows its text); DATA.BIN loaded as it is
; and shown from the block; a file that is not there; OVL.EXE again with no factor,
; and the word its relocation changes. Each load shows its carry and AX.
org 100h
  mov sp, stack_top
  mov ah, 4Ah
  mov bx, 100h
  int 21h
  mov ah, 48h
  mov bx, 40h
  int 21h
  jc .bad
  mov [block], ax
  mov [block + 2], ax
  mov [target + 2], ax
  mov ax, 4B03h
  mov dx, ovl
  mov bx, block
  int 21h
  call result
  call far [target]
  call newline
  mov ax, 4B03h
  mov dx, data
  mov bx, block
  int 21h
  call result
  push ds
  mov ds, [block]
  xor dx, dx
  mov ah, 09h
  int 21h
  pop ds
  call newline
  mov ax, 4B03h
  mov dx, missing
  mov bx, block
  int 21h
  call result
  call newline
  mov word [block + 2], 0       ; no factor: the relocated word stays as the file has it
  mov ax, 4B03h
  mov dx, ovl
  mov bx, block
  int 21h
  call result
  push ds
  mov ds, [block]
  mov ax, [2]
  pop ds
  call result
  mov ax, 4C00h
  int 21h
.bad:
  mov ax, 4C01h
  int 21h

result:                         ; 'C' when carry is set, then AX in hex
  mov bx, ax
  mov dl, '-'
  jnc .flag
  mov dl, 'C'
.flag:
  mov ah, 02h
  int 21h
  mov cx, 4
.digit:
  rol bx, 4
  mov dl, bl
  and dl, 0Fh
  add dl, '0'
  cmp dl, '9'
  jbe .put
  add dl, 7
.put:
  int 21h
  loop .digit
  mov dl, ' '
  int 21h
  ret

newline:
  mov ah, 02h
  mov dl, 13
  int 21h
  mov dl, 10
  int 21h
  ret

ovl     db 'OVL.EXE', 0
data    db 'DATA.BIN', 0
missing db 'NONE.EXE', 0
block   dw 0, 0
target  dw 0, 0
        times 256 db 0
stack_top:
