; A small command processor: it gives back the memory it does not need (4Ah), keeps a
; DTA of its own, shows the prompt from the current drive (19h) and folder (47h), reads
; lines by 0Ah. CD changes the folder (3Bh), DIR lists a pattern (4Eh/4Fh, folders
; marked), EXIT ends with the last program's return code; any other line runs that
; program (4Bh 00h) with the rest of the line as its tail and an environment of the
; shell's own, and shows its return code and ending type (4Dh).
org 100h

start:
  mov sp, stack_top
  mov ah, 4Ah                   ; keep the program and its stack only
  mov bx, (program_end - start + 100h + 15) / 16
  int 21h
  mov ah, 1Ah
  mov dx, own_dta
  int 21h
  ; the child's environment lies on a paragraph of its own
  mov ax, env_block
  shr ax, 4
  mov bx, cs
  add ax, bx
  mov [params], ax
  mov [params+4], cs            ; the tail in our segment
  mov [params+8], cs            ; FCBs
  mov [params+12], cs

prompt:
  mov ah, 19h
  int 21h
  add al, 'A'
  mov dl, al
  mov ah, 02h
  int 21h
  mov dx, colon_slash
  mov ah, 09h
  int 21h
  mov ah, 47h
  xor dl, dl
  mov si, folder
  int 21h
  mov si, folder
  call print_z
  mov dl, '>'
  mov ah, 02h
  int 21h
  mov ah, 0Ah
  mov dx, line
  int 21h
  call newline
  ; the line zero-ended, the command upper-cased
  mov bl, [line+1]
  xor bh, bh
  mov byte [line+2+bx], 0
  mov si, line+2
  call skip_blanks
  mov [cmd], si
.upper:
  mov al, [si]
  cmp al, ' '
  jbe .ended
  cmp al, 'a'
  jb .next
  cmp al, 'z'
  ja .next
  sub byte [si], 20h
.next:
  inc si
  jmp .upper
.ended:
  mov [after_cmd], si                ; the blank or zero after the command
  mov di, [cmd]
  cmp di, si
  je prompt
  mov si, word_exit
  call is_command
  je do_exit
  mov si, word_cd
  call is_command
  je do_cd
  mov si, word_dir
  call is_command
  je do_dir
  jmp do_run

do_exit:
  mov ah, 4Ch
  mov al, [last_code]
  int 21h

do_cd:
  call argument
  mov ah, 3Bh
  int 21h
  jnc prompt
  mov dx, msg_baddir
  mov ah, 09h
  int 21h
  jmp prompt

do_dir:
  call argument
  cmp byte [si], 0
  jne .find
  mov dx, all_files
.find:
  mov ah, 4Eh
  mov cx, 10h                   ; folders too
  int 21h
  jc .none
.entry:
  mov si, own_dta+1Eh
  call print_z
  test byte [own_dta+15h], 10h
  jz .file
  mov dx, dir_mark
  mov ah, 09h
  int 21h
.file:
  call newline
  mov ah, 4Fh
  int 21h
  jnc .entry
  jmp prompt
.none:
  mov dx, msg_nofiles
  mov ah, 09h
  int 21h
  jmp prompt

do_run:
  ; the tail: the rest of the line, its length first and CR after it
  mov si, [after_cmd]
  mov di, tail+1
  xor cx, cx
.copy:
  lodsb
  cmp al, 0
  je .copied
  stosb
  inc cx
  jmp .copy
.copied:
  mov byte [di], 0Dh
  mov [tail], cl
  mov si, [after_cmd]
  mov byte [si], 0              ; the program's name ends there
  mov dx, [cmd]
  mov bx, params
  mov ax, 4B00h
  int 21h
  jc .failed
  mov ah, 4Dh
  int 21h
  mov [last_code], al
  push ax
  mov dx, msg_code
  mov ah, 09h
  int 21h
  pop ax
  push ax
  call print_byte
  mov dl, '/'
  mov ah, 02h
  int 21h
  pop ax
  mov al, ah
  call print_byte
  call newline
  jmp prompt
.failed:
  mov dx, msg_badcmd
  mov ah, 09h
  int 21h
  jmp prompt

; SI: a command word; DI: the typed one. ZF when they are the same.
is_command:
  push di
.c:
  mov al, [si]
  cmp al, 0
  je .end
  cmp al, [di]
  jne .out
  inc si
  inc di
  jmp .c
.end:
  cmp byte [di], ' '
  jbe .same
  cmp al, 1                     ; not the same (ZF clear)
  jmp .out
.same:
  cmp al, al
.out:
  pop di
  ret

; DX and SI = the argument after the command, zero-ended and blanks cut.
argument:
  mov si, [after_cmd]
  call skip_blanks
  mov dx, si
  mov di, si
.end:
  cmp byte [di], ' '
  jbe .cut
  inc di
  jmp .end
.cut:
  mov byte [di], 0
  ret

skip_blanks:
  cmp byte [si], ' '
  jne .done
  inc si
  jmp skip_blanks
.done:
  ret

print_z:
  lodsb
  cmp al, 0
  je .done
  mov dl, al
  mov ah, 02h
  int 21h
  jmp print_z
.done:
  ret

print_byte:                     ; AL in hex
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
  mov dl, al
  mov ah, 02h
  int 21h
  ret

newline:
  mov dx, crlf
  mov ah, 09h
  int 21h
  ret

colon_slash db ':\$'
crlf        db 0Dh, 0Ah, '$'
dir_mark    db '  <DIR>$'
msg_baddir  db 'Invalid directory', 0Dh, 0Ah, '$'
msg_nofiles db 'File not found', 0Dh, 0Ah, '$'
msg_badcmd  db 'Bad command or file name', 0Dh, 0Ah, '$'
msg_code    db 'code $'
all_files   db '*.*', 0
word_exit   db 'EXIT', 0
word_cd     db 'CD', 0
word_dir    db 'DIR', 0
last_code   db 0
cmd         dw 0
after_cmd   dw 0
params      dw 0, tail, 0, fcb, 0, fcb, 0
fcb         times 16 db 0
line        db 70, 0
            times 72 db 0
tail        times 130 db 0
folder         times 68 db 0
own_dta         times 43 db 0
align 16
env_block   db 'SHELL=MINI', 0, 'GREETING=hello there', 0, 0
align 16
            times 512 db 0
stack_top:
program_end:
