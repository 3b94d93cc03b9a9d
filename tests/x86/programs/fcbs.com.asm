; The FCB side of a command line, as programs of the FCB age read it: AX at entry
; (FFh for a first or second argument on a drive that is not there), the PSP's FCBs at
; 5Ch and 6Ch, then INT 21h 29h over a list of names, each line the result in AL, the
; characters taken, and the FCB's drive and 11 bytes.
org 100h
  mov [entry_ax], ax
  mov dx, [entry_ax]
  call hex16
  call newline
  mov si, 5Ch
  call show_fcb
  call newline
  mov si, 6Ch
  call show_fcb
  call newline
  mov bx, cases
.case:
  mov al, [bx]                  ; the flags, then the zero-ended name
  cmp al, 0FFh
  je .done
  inc bx
  mov si, bx
  mov di, fcb
  mov byte [di], 7              ; what flags that keep a part leave as it was
  mov cx, 11
  push di
  inc di
  push ax
  mov al, 'k'
  rep stosb
  pop ax
  pop di
  mov ah, 29h
  push bx
  int 21h
  pop bx
  mov dl, al
  push si
  call hex8
  mov dl, ' '
  call putc
  pop ax
  sub ax, bx                    ; taken
  mov dl, al
  call hex8
  mov dl, ' '
  call putc
  mov si, fcb
  call show_fcb
  call newline
.skip:                          ; to the next case
  cmp byte [bx], 0
  je .next
  inc bx
  jmp .skip
.next:
  inc bx
  jmp .case
.done:
  mov ax, 4C00h
  int 21h

show_fcb:                       ; the drive as a digit, then the 11 bytes in brackets
  mov dl, [si]
  add dl, '0'
  call putc
  mov dl, '['
  call putc
  mov cx, 11
.b:
  inc si
  mov dl, [si]
  call putc
  loop .b
  mov dl, ']'
  jmp putc

hex16:
  push dx
  mov dl, dh
  call hex8
  pop dx
hex8:
  push dx
  shr dl, 4
  call .digit
  pop dx
  and dl, 0Fh
.digit:
  add dl, '0'
  cmp dl, '9'
  jbe putc
  add dl, 7
putc:
  push ax
  mov ah, 02h
  int 21h
  pop ax
  ret

newline:
  mov dl, 0Dh
  call putc
  mov dl, 0Ah
  jmp putc

entry_ax dw 0
fcb      times 16 db 0
cases:
  db 01h, '  ;c:readme.txt more', 0
  db 00h, 'long_name_of.text', 0
  db 01h, 'q:*.b?k', 0
  db 0Eh, 'c:', 0
  db 00h, 'x*y.*', 0
  db 01h, '', 0
  db 0FFh
