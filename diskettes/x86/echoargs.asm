; ECHOARGS.EXE of the sample diskettes: shows the argument text the launcher passed after the "|".
%define TOOL_TITLE "ECHOARGS   the argument text of a launcher command"
%define TOOL_RAN   "ECHOARGS ran: the launcher started it with an argument text."
%define TAIL_LABEL "ECHOARGS got the argument text ["
%include "tool.inc"
