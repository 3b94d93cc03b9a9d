; WYK.EXE, a support program, as the sample diskettes carry it.
%define TOOL_TITLE "WYK   a support program of Kelvo"
%define TOOL_RAN   "WYK ran."
%define TAIL_LABEL "Command tail: ["
%include "tool.inc"
