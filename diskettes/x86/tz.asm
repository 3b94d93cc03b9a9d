; TZ.EXE, the Quick Tour, as the sample diskettes carry it.
%define TOOL_TITLE "TZ   the Quick Tour"
%define TOOL_RAN   "TZ, the Quick Tour, ran."
%define TAIL_LABEL "Command tail: ["
%include "tool.inc"
