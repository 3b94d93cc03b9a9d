; PONDRE.EXE, the trivia game, as the sample diskettes carry it.
%define TOOL_TITLE "PONDRE   the trivia game"
%define TOOL_RAN   "PONDRE, the trivia game, ran."
%define TAIL_LABEL "Command tail: ["
%include "tool.inc"
