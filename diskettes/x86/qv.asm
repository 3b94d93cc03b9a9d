; QV.EXE, a support program, as the sample diskettes carry it.
%define TOOL_TITLE "QV   a support program of Kelvo"
%define TOOL_RAN   "QV ran."
%define TAIL_LABEL "Command tail: ["
%include "tool.inc"
