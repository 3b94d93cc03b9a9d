; ZOP.EXE, a support program, as the sample diskettes carry it.
%define TOOL_TITLE "ZOP   a support program of Kelvo"
%define TOOL_RAN   "ZOP ran."
%define TAIL_LABEL "Command tail: ["
%include "tool.inc"
