; GANTREX.EXE of the sample diskettes for the 8086: the demo application. It reads the
; tail the launcher started it with (the status digit, the hand-off buffer's offset and
; segment as five decimal digits each, the home directory), shows what the last command
; did and a menu of every kind of command the launcher carries out, writes the chosen
; command into the buffer and ends.
%define SCRATCH_BYTES 0
%include "mz_exe.inc"

BUFFER_BYTES equ 80
HOME_BYTES   equ 8

start:
        mov ax, cs
        mov ds, ax
        call copy_tail                  ; ES is still the PSP
        call read_app_tail
        jc .not_started_by_kelv
        call check_buffer_marks
        jc .no_buffer
        ; An application that ended without a command would be taken by the launcher
        ; for one that cannot run: Ctrl-C and Ctrl-Break are the menu's Quit instead.
        mov dx, ignore_break
        mov ax, 2523h
        int 21h
        call video_init
        call draw_menu
.choose:
        call wait_key
        call command_of_key
        jc .choose
        mov al, ATTR_BRIGHT             ; the choice where it was typed
        mov dx, CHOICE_ROW * 256 + CHOICE_COLUMN
        mov si, typed_key
        call put_text
        mov dx, (CHOICE_ROW + 1) * 256
        call set_cursor
        call write_command
        mov ax, 4C00h
        int 21h
.not_started_by_kelv:
        mov dx, start_with_kelv
        jmp .refuse
.no_buffer:
        mov dx, buffer_unreachable
.refuse:
        mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h

ignore_break:
        iret

; From tail_text (CX characters): leading blanks skipped, then the status digit, the
; two five-digit numbers (each at most 65535) and the eight characters of the home
; directory. Carry set when the tail is not of that form.
read_app_tail:
        mov si, tail_text
        jcxz .bad
.blank: cmp byte [si], ' '
        jne .fields
        inc si
        loop .blank
.fields:
        cmp cx, 1 + 5 + 5 + HOME_BYTES
        jb .bad
        mov al, [si]
        cmp al, '0'
        jb .bad
        cmp al, '9'
        ja .bad
        mov [status_digit], al
        inc si
        call five_digits
        jc .bad
        mov [buffer_offset], ax
        call five_digits
        jc .bad
        mov [buffer_segment], ax
        mov di, home
        mov cx, HOME_BYTES
        push ds
        pop es
        cld
        rep movsb
        clc
        ret
.bad:   stc
        ret

; The five decimal digits at SI as a number in AX, SI past them; carry set for a
; character that is no digit or a number over 65535.
five_digits:
        push bx
        push cx
        push dx
        xor ax, ax
        mov cx, 5
.next:  mov bl, [si]
        sub bl, '0'
        jb .bad
        cmp bl, 9
        ja .bad
        mov dx, 10
        mul dx
        jc .bad                         ; past 16 bits
        xor bh, bh
        add ax, bx
        jc .bad
        inc si
        loop .next
        clc
        jmp .done
.bad:   stc
.done:  pop dx
        pop cx
        pop bx
        ret

; The launcher's marks around the buffer: ten "1"s before it and "$" after it, all
; within the segment. Carry set when they are not there, and nothing is written then.
check_buffer_marks:
        mov di, [buffer_offset]
        cmp di, 10
        jb .bad
        cmp di, 0FFFFh - BUFFER_BYTES
        ja .bad
        mov es, [buffer_segment]
        cmp byte [es:di + BUFFER_BYTES], '$'
        jne .bad
        sub di, 10
        mov cx, 10
        mov al, '1'
        cld
        repe scasb
        jne .bad
        clc
        ret
.bad:   stc
        ret

; AL = a key's character: the chosen command into command_text and the key into
; typed_key; carry set for a key that chooses nothing.
command_of_key:
        cmp al, 03h                     ; Ctrl-C, and Ctrl-Break (no character at all)
        je .quit
        test ax, ax
        jz .quit
        cmp al, '1'
        jb .none
        cmp al, '5'
        ja .none
        jmp .chosen
.quit:  mov al, '5'
.chosen:
        mov [typed_key], al
        sub al, '1'
        xor ah, ah
        shl ax, 1
        mov bx, ax
        mov si, [command_names + bx]
        push ds
        pop es
        mov di, command_text
        cld
        cmp bx, 4 * 2                   ; Quit: $BYE$ without the home directory
        je .name
        push si
        mov si, home
        mov cx, HOME_BYTES
        rep movsb
        pop si
.name:  lodsb
        stosb
        test al, al
        jnz .name
        clc
        ret
.none:  stc
        ret

; command_text and its NUL into the hand-off buffer.
write_command:
        mov es, [buffer_segment]
        mov di, [buffer_offset]
        mov si, command_text
        cld
.next:  lodsb
        stosb
        test al, al
        jnz .next
        ret

CHOICE_ROW    equ 10
CHOICE_COLUMN equ 15

draw_menu:
        mov al, ATTR_BODY
        call clear_screen
        mov al, ATTR_TITLE
        mov dh, 0
        call clear_row
        mov dl, 2
        mov si, title_text
        call put_text
        mov dl, 58
        mov si, home_label
        call put_text
        mov si, home
        call put_text
        mov al, ATTR_BODY
        mov dx, 0202h
        mov si, started_text
        call put_text
        mov al, ATTR_BRIGHT
        mov si, status_digit
        call put_text
        mov al, ATTR_BODY
        mov si, colon
        call put_text
        call status_meaning
        call put_text
        mov si, full_stop
        call put_text
        mov dh, 4                       ; the five choices
        mov si, menu_lines
.line:  mov dl, 2
        mov al, ATTR_BRIGHT
        mov cx, 1
        call put_chars                  ; the choice's digit
        inc si
        mov al, ATTR_BODY
        call put_text
.skip:  lodsb
        test al, al
        jnz .skip
        inc dh
        cmp byte [si], 0
        jne .line
        mov dx, CHOICE_ROW * 256 + 2
        mov si, choice_text
        call put_text
        call set_cursor
        ret

; SI = what the status digit says.
status_meaning:
        mov al, [status_digit]
        sub al, '0'
        cmp al, 4
        jbe .known
        mov al, 5
.known: xor ah, ah
        shl ax, 1
        mov bx, ax
        mov si, [meanings + bx]
        ret

%include "screen.inc"
%include "command_tail.inc"

start_with_kelv    db "GANTREX: start Kelvo with KELV.", 0Dh, 0Ah, "$"
buffer_unreachable db "GANTREX: the launcher's hand-off buffer cannot be reached.", 0Dh, 0Ah, "$"

title_text   db "KELVO  (demo application)", 0
home_label   db "home ", 0
started_text db "Started with status ", 0
colon        db ": ", 0
full_stop    db ".", 0
choice_text  db "Your choice: ", 0
menu_lines   db "1  Run a batch file that prints text      (the launcher pauses)", 0
             db "2  Run a program with an argument text    (no pause)", 0
             db "3  Run a batch file that clears the screen (no pause)", 0
             db "4  Run a program that is not there        (status 3)", 0
             db "5  Quit Kelvo", 0
             db 0

meanings     dw meaning_0, meaning_1, meaning_2, meaning_3, meaning_4, meaning_other
meaning_0    db "first start: no command has been carried out yet", 0
meaning_1    db "the program or batch file ran and has ended", 0
meaning_2    db "the command could not start: too little memory", 0
meaning_3    db "the command could not start (it was not found, say)", 0
meaning_4    db "the program with an argument text ran and has ended", 0
meaning_other db "unknown", 0

command_names dw showtext, echoargs, blank, nosuch, bye
showtext     db "SHOWTEXT.BAT", 0
echoargs     db "ECHOARGS.EXE|hello from Kelvo", 0
blank        db "BLANK.BAT", 0
nosuch       db "NOSUCH.EXE", 0
bye          db "$BYE$", 0

status_digit   db "0", 0
typed_key      db "5", 0
buffer_offset  dw 0
buffer_segment dw 0
home           times HOME_BYTES + 1 db 0
command_text   times BUFFER_BYTES db 0

        mz_end
