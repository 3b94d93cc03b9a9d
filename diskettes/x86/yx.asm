; YX.EXE, a support program, as the sample diskettes carry it.
%define TOOL_TITLE "YX   a support program of Kelvo"
%define TOOL_RAN   "YX ran."
%define TAIL_LABEL "Command tail: ["
%include "tool.inc"
