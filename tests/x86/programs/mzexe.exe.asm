; An MZ .EXE by hand: a far call into a second code segment and a data segment, both
; reached through relocations, a stack segment of its own; the tail and the program's
; path shown from the PSP and the environment. The return code is the tail's length.
bits 16
org 0
%define SEG(x) ((x - image) / 16)
%define OFF(x, base) (x - base)
header:
  db 'MZ'
  dw (file_end - header) % 512
  dw (file_end - header + 511) / 512
  dw 2                          ; relocations
  dw (image - header) / 16      ; header paragraphs
  dw 0x20                       ; minimum allocation
  dw 0xFFFF                     ; maximum
  dw SEG(stack_seg)             ; SS
  dw 0x100                      ; SP
  dw 0                          ; checksum
  dw OFF(start, image)          ; IP
  dw 0                          ; CS
  dw relocs - header
  dw 0
relocs:
  dw OFF(data_ref, image) + 1, 0
  dw OFF(far_call, image) + 3, 0
  align 16, db 0
image:
start:
data_ref:
  mov ax, SEG(data_seg)
  mov ds, ax
far_call:
  call SEG(far_seg):OFF(far_proc, far_seg)
  mov ah, 09h
  mov dx, OFF(msg, data_seg)
  int 21h
  mov cl, [es:80h]
  xor ch, ch
  mov si, 81h
tail_loop:
  jcxz tail_done
  mov dl, [es:si]
  mov ah, 02h
  int 21h
  inc si
  dec cx
  jmp tail_loop
tail_done:
  push es
  mov es, [es:2Ch]
  xor di, di
find_end:
  cmp word [es:di], 0
  je found_end
  inc di
  jmp find_end
found_end:
  add di, 4                     ; the double NUL's second byte, the count word
  mov ah, 02h
  mov dl, '['
  int 21h
path_loop:
  mov dl, [es:di]
  or dl, dl
  jz path_done
  int 21h
  inc di
  jmp path_loop
path_done:
  mov dl, ']'
  int 21h
  pop es
  mov ax, ss                    ; the stack is its own segment
  mov bx, cs
  sub ax, bx
  cmp ax, SEG(stack_seg)
  jne bad
  mov al, [es:80h]
  mov ah, 4Ch
  int 21h
bad:
  mov ax, 4CFFh
  int 21h
  align 16, db 0
far_seg:
far_proc:
  mov ah, 09h
  mov dx, OFF(far_msg, data_seg)
  int 21h
  retf
  align 16, db 0
data_seg:
msg db 'EXE ok:$'
far_msg db 'far $'
  align 16, db 0
stack_seg:
  times 16 db 0
file_end:
