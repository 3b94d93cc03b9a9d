; JB.EXE, a support program, as the sample diskettes carry it.
%define TOOL_TITLE "JB   a support program of Kelvo"
%define TOOL_RAN   "JB ran."
%define TAIL_LABEL "Command tail: ["
%include "tool.inc"
