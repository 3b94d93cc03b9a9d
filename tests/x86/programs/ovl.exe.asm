; An overlay for OVERLAY.COM: an MZ .EXE whose far procedure at 0000h reaches its data
; segment through a relocation, shows its text and returns.
bits 16
org 0
%define SEG(x) ((x - image) / 16)
header:
  db 'MZ'
  dw (file_end - header) % 512
  dw (file_end - header + 511) / 512
  dw 1                          ; relocations
  dw (image - header) / 16      ; header paragraphs
  dw 0, 0xFFFF, 0, 0x100, 0, 0, 0
  dw relocs - header
  dw 0
relocs:
  dw data_ref - image + 1, 0
  align 16, db 0
image:
  push ds
data_ref:
  mov ax, SEG(data_seg)
  mov ds, ax
  mov ah, 09h
  mov dx, msg - data_seg
  int 21h
  pop ds
  retf
  align 16, db 0
data_seg:
msg db 'overlay here$'
file_end:
