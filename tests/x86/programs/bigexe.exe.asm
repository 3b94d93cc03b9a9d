; An MZ .EXE laid out as a compiler and linker leave one: a header with its relocation
; table, a main code segment, a second code segment reached by far calls (direct and
; through a table of far pointers in the data), a data segment, a stack segment of its
; own and uninitialized data past the file that the minimum allocation covers; the
; maximum allocation asks for all memory. The program shrinks its block to what it
; needs (4Ah), allocates a block of its own (48h) and starts a child (4Bh) with a tail;
; it ends with the child's return code (4Dh). It shows each step on a line.
bits 16
STACK_BYTES equ 400h
BSS_BYTES   equ 2000h
RELOCS      equ 6

section header start=0
  db 'MZ'
  dw file_size % 512
  dw (file_size + 511) / 512
  dw RELOCS
  dw header_paragraphs
  dw (STACK_BYTES + BSS_BYTES + 15) / 16   ; minimum: the stack and the BSS
  dw 0FFFFh                                ; maximum: all there is
  dw stack_segment
  dw STACK_BYTES
  dw 0
  dw main
  dw 0                                     ; CS: the main code segment, first
  dw relocs - $$
  dw 0
relocs:
  dw r_data1 + 1, 0
  dw r_data2 + 1, 0
  dw r_far + 3, 0
  dw r_stack + 1, 0
  dw far_table + 2, data_segment
  dw far_table + 6, data_segment
relocs_end:
  align 16, db 0
header_size equ $ - $$

section code follows=header vstart=0
main:
r_data1:
  mov ax, data_segment
  mov ds, ax
  mov [psp], es
  mov [load_segment], cs        ; the main code segment is the first
  ; SS is the stack segment the header named, relocated as the code's reference to it
  mov ax, ss
r_stack:
  mov bx, stack_segment
  cmp ax, bx
  jne failed
  mov dx, msg_start
  call say
  ; the block: from the PSP to the end of the BSS
  mov bx, [load_segment]
  add bx, bss_segment + BSS_BYTES / 16
  sub bx, [psp]
  mov es, [psp]
  mov ah, 4Ah
  int 21h
  jc failed
  mov dx, msg_shrunk
  call say
  ; the far calls: straight, and through the table the relocations made right
r_far:
  call code2_segment:add_three
  cmp ax, 3
  jne failed
  call far [far_table]
  cmp ax, 6
  jne failed
  call far [far_table + 4]
  cmp ax, 0A5h
  jne failed
  mov dx, msg_far
  call say
  ; the BSS is ours (zero as DOS left it is not promised: it is written first)
r_data2:
  mov ax, data_segment
  mov es, ax
  mov di, bss_start
  mov cx, BSS_BYTES / 2
  mov ax, 5A5Ah
  rep stosw
  ; a block of its own, after the shrink
  mov ah, 48h
  mov bx, 100h
  int 21h
  jc failed
  mov es, ax
  mov ah, 49h
  int 21h
  jc failed
  mov dx, msg_block
  call say
  ; the child, with a tail and the parent's environment
  push ds
  pop es
  mov [params + 4], ds
  mov [params + 8], ds
  mov [params + 12], ds
  mov dx, child_name
  mov bx, params
  mov ax, 4B00h
  int 21h
  jc failed
  mov ah, 4Dh
  int 21h
  push ax
  mov dx, msg_child
  call say
  pop ax
  mov ah, 4Ch
  int 21h
failed:
  mov dx, msg_failed
  call say
  mov ax, 4CFFh
  int 21h

say:
  mov ah, 09h
  int 21h
  ret
  align 16, db 0
code_size equ $ - $$

section code2 follows=code align=16 vstart=0
add_three:
  mov ax, 3
  retf
add_six:
  call add_three_near
  add ax, 3
  retf
add_three_near:
  mov ax, 3
  ret
bss_check:
  ; AX = A5h when the stack segment and the data segment are apart as laid out
  mov ax, ss
  mov bx, ds
  sub ax, bx
  cmp ax, (data_size + 15) / 16
  mov ax, 0A5h
  jae .ok
  xor ax, ax
.ok:
  retf
  align 16, db 0
code2_size equ $ - $$

section data follows=code2 align=16 vstart=0
msg_start  db 'BIGEXE: started$'
msg_shrunk db 0Dh, 0Ah, 'block shrunk$'
msg_far    db 0Dh, 0Ah, 'far calls ok$'
msg_block  db 0Dh, 0Ah, 'own block ok$'
msg_child  db 0Dh, 0Ah, 'child done$'
msg_failed db 0Dh, 0Ah, 'FAILED$'
child_name db 'ECHOENV.COM', 0
child_tail db 5, ' from', 0Dh
params     dw 0, child_tail, 0, fcb, 0, fcb, 0
fcb        times 16 db 0
far_table  dw add_six, code2_segment, bss_check, code2_segment
psp          dw 0
load_segment dw 0
  align 16, db 0
data_size equ $ - $$

; the stack and the BSS lie past the file, in the memory the minimum allocation gives
header_paragraphs equ header_size / 16
code2_segment     equ code_size / 16
data_segment      equ (code_size + code2_size) / 16
stack_segment     equ data_segment + data_size / 16
bss_segment       equ stack_segment + STACK_BYTES / 16
bss_start         equ data_size + STACK_BYTES      ; in the data segment
file_size         equ header_size + code_size + code2_size + data_size
