; A full-screen editor of one text file, as a user's small editor is: the file named
; in the tail is loaded (its size found by seeking to its end), shown from row 1 by
; writes to B800h, the title and the status line drawn through INT 10h with their own
; attributes. Keys through INT 16h 10h: arrows, Home and End move, letters insert,
; Backspace deletes, Enter splits the line; the window scrolls through INT 10h 06h/07h
; when the cursor leaves it. F2 saves the lines with CR LF, Esc ends.
org 100h
ROWS    equ 23                  ; text rows 1..23
MAXL    equ 64
WIDTH   equ 80

start:
  cld
  ; the file's name: the tail without its blanks, ended by a zero
  mov si, 81h
  mov di, fname
.skip:
  lodsb
  cmp al, ' '
  je .skip
.copy:
  cmp al, 0Dh
  je .named
  stosb
  lodsb
  jmp .copy
.named:
  mov byte [di], 0
  ; every line blank
  mov di, lines
  mov cx, MAXL*WIDTH
  mov al, ' '
  rep stosb
  mov word [nlines], 1
  call load
  ; the screen: mode 3, the title on blue, the text, the status line
  mov ax, 0003h
  int 10h
  call title
  call draw_all
main_loop:
  call status
  call place_cursor
  mov ah, 10h
  int 16h
  cmp al, 1Bh
  je quit
  cmp al, 0
  je .ext
  cmp al, 0E0h
  je .ext
  cmp al, 0Dh
  je .enter
  cmp al, 08h
  je .back
  cmp al, ' '
  jb main_loop
  call insert_char
  jmp main_loop
.enter:
  call split_line
  jmp main_loop
.back:
  call delete_back
  jmp main_loop
.ext:
  cmp ah, 48h
  je .up
  cmp ah, 50h
  je .down
  cmp ah, 4Bh
  je .left
  cmp ah, 4Dh
  je .right
  cmp ah, 47h
  je .home
  cmp ah, 4Fh
  je .end
  cmp ah, 3Ch
  je .save
  jmp main_loop
.up:
  cmp word [cy], 0
  je main_loop
  dec word [cy]
  call clamp_x
  call follow
  jmp main_loop
.down:
  mov ax, [cy]
  inc ax
  cmp ax, [nlines]
  jae main_loop
  mov [cy], ax
  call clamp_x
  call follow
  jmp main_loop
.left:
  cmp word [cx_], 0
  je main_loop
  dec word [cx_]
  jmp main_loop
.right:
  call cur_len
  cmp [cx_], ax
  jae main_loop
  inc word [cx_]
  jmp main_loop
.home:
  mov word [cx_], 0
  jmp main_loop
.end:
  call cur_len
  mov [cx_], ax
  jmp main_loop
.save:
  call save
  jmp main_loop
quit:
  ; the cursor below the text, as the user leaves it
  mov ah, 02h
  mov bh, 0
  mov dx, 1800h
  int 10h
  mov ax, 4C00h
  int 21h

; --- the file --------------------------------------------------------------
load:
  mov ax, 3D00h
  mov dx, fname
  int 21h
  jc .none
  mov [handle], ax
  mov bx, ax
  mov ax, 4202h                 ; its size: the offset of its end
  xor cx, cx
  xor dx, dx
  int 21h
  jc .close
  cmp ax, 4096
  jbe .fits
  mov ax, 4096
.fits:
  mov [fsize], ax
  mov ax, 4200h
  xor cx, cx
  xor dx, dx
  mov bx, [handle]
  int 21h
  mov ah, 3Fh
  mov bx, [handle]
  mov cx, [fsize]
  mov dx, filebuf
  int 21h
  jc .close
  mov [fsize], ax
  ; the bytes into lines: LF ends a line, CR is dropped
  mov si, filebuf
  mov cx, [fsize]
  xor bx, bx                    ; line
  xor dx, dx                    ; column
  jcxz .close
.byte:
  lodsb
  cmp al, 0Dh
  je .next
  cmp al, 0Ah
  je .newline
  cmp dx, WIDTH
  jae .next
  push bx
  mov di, bx
  imul di, di, WIDTH
  add di, dx
  mov [lines+di], al
  shl bx, 1
  inc dx
  mov [lens+bx], dx
  pop bx
  jmp .next
.newline:
  inc bx
  xor dx, dx
  cmp bx, MAXL-1
  jae .close
.next:
  loop .byte
  cmp dx, 0                     ; a last line without its LF counts too
  je .counted
  inc bx
.counted:
  cmp bx, 0
  jne .set
  inc bx
.set:
  mov [nlines], bx
.close:
  mov ah, 3Eh
  mov bx, [handle]
  int 21h
.none:
  ret

save:
  mov ah, 3Ch
  xor cx, cx
  mov dx, fname
  int 21h
  jc .failed
  mov [handle], ax
  xor si, si
.line:
  cmp si, [nlines]
  jae .done
  mov dx, si
  imul dx, dx, WIDTH
  add dx, lines
  mov bx, si
  shl bx, 1
  mov cx, [lens+bx]
  mov bx, [handle]
  mov ah, 40h
  int 21h
  mov ah, 40h
  mov cx, 2
  mov dx, crlf
  int 21h
  inc si
  jmp .line
.done:
  mov ah, 3Eh
  mov bx, [handle]
  int 21h
  mov si, msg_saved
  jmp .say
.failed:
  mov si, msg_failed
.say:
  mov [message], si
  ret

; --- editing ---------------------------------------------------------------
cur_len:                        ; AX = length of the cursor's line
  mov bx, [cy]
  shl bx, 1
  mov ax, [lens+bx]
  ret

cur_line:                       ; DI = the cursor's line in the buffer
  mov di, [cy]
  imul di, di, WIDTH
  add di, lines
  ret

clamp_x:
  call cur_len
  cmp [cx_], ax
  jbe .ok
  mov [cx_], ax
.ok:
  ret

insert_char:
  mov dl, al
  call cur_len
  cmp ax, WIDTH
  jae .full
  call cur_line
  ; the rest of the line one to the right, from its end backwards
  mov cx, ax
  sub cx, [cx_]
  add di, ax                    ; DI = one past the last character
  mov si, di
  dec si
  std
  rep movsb
  cld
  call cur_line
  add di, [cx_]
  mov [di], dl
  mov bx, [cy]
  shl bx, 1
  inc word [lens+bx]
  inc word [cx_]
  call draw_cursor_line
.full:
  ret

delete_back:
  cmp word [cx_], 0
  je .none
  call cur_line
  add di, [cx_]
  mov si, di
  dec di
  call cur_len
  mov cx, ax
  sub cx, [cx_]
  rep movsb
  mov byte [di], ' '
  mov bx, [cy]
  shl bx, 1
  dec word [lens+bx]
  dec word [cx_]
  call draw_cursor_line
.none:
  ret

split_line:
  mov ax, [nlines]
  cmp ax, MAXL
  jae .full
  ; the lines after the cursor's one down, the last first
  mov cx, ax
  sub cx, [cy]
  dec cx                        ; lines below the cursor's
  imul cx, cx, WIDTH
  mov si, ax
  imul si, si, WIDTH
  add si, lines-1               ; the last byte of the last line
  mov di, si
  add di, WIDTH
  std
  rep movsb
  cld
  mov si, [nlines]
  shl si, 1
.lens:                          ; their lengths too
  cmp si, 0
  je .moved
  mov bx, [cy]
  shl bx, 1
  cmp si, bx
  jbe .moved
  mov ax, [lens+si-2]
  mov [lens+si], ax
  sub si, 2
  jmp .lens
.moved:
  inc word [nlines]
  ; the new line holds the rest of the cursor's line
  call cur_line
  mov si, di
  add si, [cx_]
  add di, WIDTH
  call cur_len
  mov cx, ax
  sub cx, [cx_]
  mov dx, cx
  push si
  rep movsb
  mov cx, WIDTH
  sub cx, dx
  mov al, ' '
  rep stosb
  pop di
  mov cx, WIDTH
  sub cx, [cx_]
  rep stosb
  mov bx, [cy]
  shl bx, 1
  mov ax, [cx_]
  mov [lens+bx], ax
  mov [lens+bx+2], dx
  inc word [cy]
  mov word [cx_], 0
  call follow
  call draw_all
.full:
  ret

; Keeps the cursor's line in the window: one line off the window scrolls it by the
; BIOS and draws the line that came in; further off redraws all.
follow:
  mov ax, [cy]
  cmp ax, [top]
  jb .above
  mov bx, [top]
  add bx, ROWS
  cmp ax, bx
  jb .in
  sub ax, ROWS-1
  mov bx, ax
  sub bx, [top]
  mov [top], ax
  cmp bx, 1
  jne .redraw
  mov ax, 0601h
  call scroll
  mov ax, ROWS
  jmp draw_row
.above:
  mov bx, [top]
  sub bx, ax
  mov [top], ax
  cmp bx, 1
  jne .redraw
  mov ax, 0701h
  call scroll
  mov ax, 1
  jmp draw_row
.redraw:
  jmp draw_all
.in:
  ret

scroll:                         ; AH = 06h/07h, AL = lines; the text window
  mov bh, 07h
  mov cx, 0100h
  mov dx, (ROWS << 8) | (WIDTH-1)
  int 10h
  ret

; --- the screen ------------------------------------------------------------
draw_all:
  mov ax, 1
.row:
  push ax
  call draw_row
  pop ax
  inc ax
  cmp ax, ROWS
  jbe .row
  ret

draw_cursor_line:
  mov ax, [cy]
  sub ax, [top]
  inc ax
  ; fall through

draw_row:                       ; AX = screen row 1..23, straight into video memory
  push es
  mov bx, 0B800h
  mov es, bx
  mov di, ax
  imul di, di, WIDTH*2
  dec ax
  add ax, [top]
  cmp ax, [nlines]
  jb .text
  mov cx, WIDTH                 ; past the end: a row of blanks
  mov ax, 0720h
  rep stosw
  pop es
  ret
.text:
  mov si, ax
  imul si, si, WIDTH
  add si, lines
  mov cx, WIDTH
  mov ah, 07h
.cell:
  lodsb
  stosw
  loop .cell
  pop es
  ret

title:
  mov ah, 02h
  mov bh, 0
  xor dx, dx
  int 10h
  mov ax, 0920h
  mov bx, 001Fh
  mov cx, WIDTH
  int 10h
  push es
  mov ax, 0B800h
  mov es, ax
  mov di, 2
  mov si, title_text
  mov ah, 1Fh
  call put_string
  mov si, fname
  call put_string
  pop es
  ret

put_string:                     ; DS:SI zero-ended at ES:DI with attribute AH
  lodsb
  cmp al, 0
  je .done
  stosw
  jmp put_string
.done:
  ret

status:                         ; row 24 through INT 10h 09h, black on grey
  mov ah, 02h
  mov bh, 0
  mov dx, 1800h
  int 10h
  mov ax, 0920h
  mov bx, 0070h
  mov cx, WIDTH
  int 10h
  mov di, statbuf
  mov si, stat_ln
  call copy_z
  mov ax, [cy]
  inc ax
  call put_number
  mov si, stat_col
  call copy_z
  mov ax, [cx_]
  inc ax
  call put_number
  mov si, [message]
  call copy_z
  mov byte [di], 0
  mov word [message], msg_keys
  mov si, statbuf
  mov dl, 0
.char:
  lodsb
  cmp al, 0
  je .done
  push si
  mov ah, 02h
  mov bh, 0
  mov dh, 24
  int 10h
  mov ah, 09h
  mov bx, 0070h
  mov cx, 1
  int 10h
  pop si
  inc dl
  jmp .char
.done:
  ret

copy_z:
  lodsb
  cmp al, 0
  je .done
  mov [di], al
  inc di
  jmp copy_z
.done:
  ret

put_number:                     ; AX as two digits at DI
  mov bl, 10
  div bl
  add ax, 3030h
  mov [di], ax
  add di, 2
  ret

place_cursor:
  mov ah, 02h
  mov bh, 0
  mov dx, [cy]
  sub dx, [top]
  inc dx
  mov dh, dl
  mov dl, [cx_]
  int 10h
  ret

title_text db 'EDIT  ', 0
stat_ln    db ' Ln ', 0
stat_col   db '  Col ', 0
msg_keys   db '   F2 Save  Esc Quit', 0
msg_saved  db '   Saved', 0
msg_failed db '   Not saved', 0
crlf       db 0Dh, 0Ah
message    dw msg_keys
cy     dw 0
cx_    dw 0
top    dw 0
nlines dw 0
handle dw 0
fsize  dw 0
fname   times 80 db 0
statbuf times 100 db 0
lens    times MAXL+1 dw 0
lines   times MAXL*WIDTH+WIDTH db 0
filebuf times 4096 db 0
