; The FCB file functions as programs of the FCB age use them. Each line shows AL of
; the calls in turn (two hex digits), with what the call left in the FCB or the DTA:
;  1 create NEW.DAT, three sequential writes of 10-byte records, close
;  2 open: AL, record size, file size; four sequential reads (the fourth at the end)
;    each with the record read
;  3 set random record (24h), file size in records (23h), random read of record 1
;    and the current record it left
;  4 random block read of three records: AL, CX, the records, the random record after;
;    a random read past the end; a block read larger than a segment (02h, none read)
;  5 random write of record 4, the file size; a block write of none at record 6
;    (the file grows to end there), the file size; close
;  6 with 16-byte records: record 3 is the last 12 bytes, AL=03h, the first two of
;    them and how many of the 4 bytes after them are zeros
;  7 find *.DAT: the name and size; find next: none; an extended find with the
;    directory attribute: how many
;  8 rename ????????.TMP to ????????.BAK, delete A.BAK, delete it again, open a file
;    that is not there, close an FCB never opened
; Then NEW.DAT is opened and left open: DOS closes it when the programs are done.
org 100h
  mov ah, 1Ah
  mov dx, dta
  int 21h
  ; 1
  mov ah, 16h
  mov dx, f1
  int 21h
  call hex
  mov word [f1 + 0Eh], 10
  mov byte [f1 + 20h], 0
  mov si, records
  mov bp, 3
.write:
  mov di, dta
  mov cx, 10
  rep movsb
  mov ah, 15h
  mov dx, f1
  int 21h
  call hex
  dec bp
  jnz .write
  mov ah, 10h
  mov dx, f1
  int 21h
  call hex
  call newline
  ; 2
  mov ah, 0Fh
  mov dx, f1
  int 21h
  call hex
  mov ax, [f1 + 0Eh]
  call hex16
  mov ax, [f1 + 10h]
  call hex16
  mov word [f1 + 0Eh], 10
  mov byte [f1 + 20h], 0
  mov bp, 4
.read:
  call clear_dta
  mov ah, 14h
  mov dx, f1
  int 21h
  call hex
  mov cx, 10
  call show_dta
  dec bp
  jnz .read
  call newline
  ; 3
  mov ah, 24h
  mov dx, f1
  int 21h
  call hex
  mov al, [f1 + 21h]
  call hex
  mov dword [f1 + 21h], 0
  mov ah, 23h
  mov dx, f1
  int 21h
  call hex
  mov al, [f1 + 21h]
  call hex
  mov dword [f1 + 21h], 1
  call clear_dta
  mov ah, 21h
  mov dx, f1
  int 21h
  call hex
  mov cx, 10
  call show_dta
  mov al, [f1 + 20h]
  call hex
  call newline
  ; 4
  mov dword [f1 + 21h], 0
  mov cx, 3
  mov ah, 27h
  mov dx, f1
  int 21h
  call hex
  mov al, cl
  call hex
  mov cx, 30
  call show_dta
  mov al, [f1 + 21h]
  call hex
  mov dword [f1 + 21h], 4
  mov ah, 21h
  mov dx, f1
  int 21h
  call hex
  mov dword [f1 + 21h], 0
  mov cx, 2000h                 ; 80 KB: more than the DTA's segment holds
  mov ah, 27h
  mov dx, f1
  int 21h
  call hex
  mov al, cl
  call hex
  call newline
  ; 5
  mov si, record5
  mov di, dta
  mov cx, 10
  rep movsb
  mov dword [f1 + 21h], 4
  mov ah, 22h
  mov dx, f1
  int 21h
  call hex
  mov ax, [f1 + 10h]
  call hex16
  mov dword [f1 + 21h], 6
  xor cx, cx
  mov ah, 28h
  mov dx, f1
  int 21h
  call hex
  mov ax, [f1 + 10h]
  call hex16
  mov ah, 10h
  mov dx, f1
  int 21h
  call hex
  call newline
  ; 6
  mov ah, 0Fh
  mov dx, f1
  int 21h
  call hex
  mov word [f1 + 0Eh], 16
  mov dword [f1 + 21h], 3
  call clear_dta
  mov ah, 21h
  mov dx, f1
  int 21h
  call hex
  mov cx, 2
  call show_dta
  mov si, dta + 12
  mov cx, 4
  xor dx, dx
.zeros:
  lodsb
  or al, al
  jnz .nonzero
  inc dx
.nonzero:
  loop .zeros
  mov al, dl
  call hex
  mov ah, 10h
  mov dx, f1
  int 21h
  call hex
  call newline
  ; 7
  mov ah, 11h
  mov dx, fdat
  int 21h
  call hex
  mov si, dta + 1
  mov cx, 11
  call show
  mov al, [dta + 1Dh]
  call hex
  mov ah, 12h
  mov dx, fdat
  int 21h
  call hex
  xor bp, bp
  mov ah, 11h
  mov dx, xdat
  int 21h
.more:
  or al, al
  jnz .counted
  inc bp
  mov ah, 12h
  mov dx, xdat
  int 21h
  jmp .more
.counted:
  mov ax, bp
  call hex
  call newline
  ; 8
  mov ah, 17h
  mov dx, frename
  int 21h
  call hex
  mov ah, 13h
  mov dx, fdelete
  int 21h
  call hex
  mov ah, 13h
  mov dx, fdelete
  int 21h
  call hex
  mov ah, 0Fh
  mov dx, fmissing
  int 21h
  call hex
  mov ah, 10h
  mov dx, fmissing
  int 21h
  call hex
  call newline
  mov ah, 0Fh                   ; left open at the end
  mov dx, f1
  int 21h
  mov ax, 4C00h
  int 21h

clear_dta:
  push cx
  push di
  push ax
  mov di, dta
  mov cx, 40
  mov al, 'x'
  rep stosb
  pop ax
  pop di
  pop cx
  ret

show_dta:
  mov si, dta
show:                           ; CX characters from DS:SI
  push ax
  push dx
.next:
  lodsb
  mov dl, al
  mov ah, 02h
  int 21h
  loop .next
  mov dl, ' '
  int 21h
  pop dx
  pop ax
  ret

hex16:                          ; AX as four hex digits
  push ax
  mov al, ah
  call digits
  pop ax
hex:                            ; AL as two hex digits and a space
  call digits
  push ax
  push dx
  mov dl, ' '
  mov ah, 02h
  int 21h
  pop dx
  pop ax
  ret

digits:
  push ax
  push dx
  push ax
  shr al, 4
  call digit
  pop ax
  and al, 0Fh
  call digit
  pop dx
  pop ax
  ret

digit:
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
  push ax
  push dx
  mov ah, 02h
  mov dl, 13
  int 21h
  mov dl, 10
  int 21h
  pop dx
  pop ax
  ret

records  db 'Record-1; Record-2; Record-3; '
record5  db 'Record-5; '
f1       db 0, 'NEW     DAT'
         times 25 db 0
fdat     db 0, '????????DAT'
         times 25 db 0
xdat     db 0FFh, 0, 0, 0, 0, 0, 10h, 0, '????????DAT'
         times 25 db 0
frename  db 0, '????????TMP', 0, 0, 0, 0, 0, '????????BAK'
         times 9 db 0
fdelete  db 3, 'A       BAK'
         times 25 db 0
fmissing db 0, 'NOPE    TXT'
         times 25 db 0
dta      times 64 db 0
