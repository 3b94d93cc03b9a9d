@ECHO OFF
ECHO This text comes from SHOWTEXT.BAT, run by the launcher through COMMAND.COM.
ECHO The launcher waits for a key before Kelvo comes back.
