; TESSELOR.EXE, the Database Manager, as the sample diskettes carry it.
%define TOOL_TITLE "TESSELOR   the Database Manager"
%define TOOL_RAN   "TESSELOR, the Database Manager, ran."
%define TAIL_LABEL "Command tail: ["
%include "tool.inc"
