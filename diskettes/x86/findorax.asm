; FINDORAX.EXE, the program search, as the sample diskettes carry it.
%define TOOL_TITLE "FINDORAX   the program search"
%define TOOL_RAN   "FINDORAX, the program search, ran."
%define TAIL_LABEL "Command tail: ["
%include "tool.inc"
