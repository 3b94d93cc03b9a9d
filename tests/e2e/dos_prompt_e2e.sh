#!/usr/bin/env bash
# kelvo-dos, the real binary: the typical run of a user typed at the DOS prompt (INSTALL
# at A:\>, the whole installation, then C:, CD \KELV, KELV and the demo application to
# its end), once by a key script with no terminal and once in tmux at 80x25 (with a
# pasted line longer than the BIOS's key buffer), the screens checked as text; then
# /C LINE and its exit status, and the options.
set -euo pipefail
dos_bin=$(realpath "$1")
readme=$(realpath "$2")
diskettes=$(realpath "$3")
source "$(dirname "$0")/tmux_lib.sh"

# A machine with the four sample diskettes in A: and a C: that boots with a PATH line.
make_machine() {
  rm -rf "$work/c" "$work/shots" && mkdir -p "$work/c" "$work/shots" "$work/tmp"
  : > "$work/c/IO.SYS"
  printf '@echo off\r\npath c:\\dos\r\n' > "$work/c/AUTOEXEC.BAT"
  printf 'files=10\r\n' > "$work/c/CONFIG.SYS"
  cat > "$work/pc.profile" <<PROFILE
display colour
diskette-drives 2
diskette A: "$diskettes/install"
diskette A: "$diskettes/system" write-protected
diskette A: "$diskettes/support1" write-protected
diskette A: "$diskettes/support2" write-protected
drive C: c
env COMSPEC=Z:\\COMMAND.COM
env PATH=Z:\\
start A:\\
screenshots shots
PROFILE
}
run() { (cd "$work" && env -u TERM -u KELVO_PC HOME="$work" TMPDIR="$work/tmp" "$dos_bin" --profile pc.profile "$@"); }
check_installed() {
  for f in KELV.EXE TESSELOR.EXE GANTREX.EXE FINDORAX.EXE TZ.EXE BROLK.DBA RECIPES/SALADS; do
    [ -f "$work/c/KELV/$f" ] || fail "C:\\KELV\\$f is missing after INSTALL at the prompt"
  done
  cmp -s "$work/c/KELV/KELV.EXE" "$diskettes/install/KELV.EXE" || fail "C:\\KELV\\KELV.EXE differs from the diskette's"
  cmp -s "$work/c/AUTOEXEC.BAT" <(printf '@ECHO OFF\r\nPATH C:\\DOS;C:\\KELV\r\n') || fail "AUTOEXEC.BAT is not as the installer writes it"
}
# What the demo application shows when the launcher has started it from the prompt.
expected_gantrex='  KELVO  (demo application)                               home C:\KELV\

  Started with status 0: first start: no command has been carried out yet.'

# 1. With no terminal: the README's installation script after INSTALL at the prompt.
make_machine
awk '/This script, `install.keys`/ { found = 1 } found && /^```$/ { if (inside) exit; inside = 1; next }
     inside { print }' "$readme" > "$work/install.keys"
{
  printf 'wait "A:\\>"\ntype "INSTALL"\nEnter\n'
  cat "$work/install.keys"
  printf 'wait "C:\\KELV>"\nscreenshot after-install\ntype "C:"\nEnter\ntype "CD \\KELV"\nEnter\ntype "KELV"\nEnter\n'
  printf 'wait "Started with status 0"\nscreenshot gantrex\n5\nwait "C:\\KELV>"\ntype "EXIT"\nEnter\n'
} > "$work/run.keys"
status=0
run --keys run.keys < /dev/null > "$work/screen.txt" 2> "$work/err.txt" || status=$?
[ "$status" = 0 ] || fail "the typical run ended with $status: $(cat "$work/err.txt")"
[ ! -s "$work/err.txt" ] || fail "the typical run wrote to standard error: $(cat "$work/err.txt")"
check_installed
[ "$(wc -l < "$work/screen.txt")" = 25 ] || fail "the last screen is not 25 lines"
[ "$(head -n 2 "$work/screen.txt" | sed 's/[[:space:]]*$//')" = "$(printf '\nC:\\KELV>EXIT')" ] ||
  fail "the last screen is not the prompt after the launcher: $(cat "$work/screen.txt")"
# The installer leaves its last screen; the prompt comes on the line below the cursor.
grep -q '^C:\\KELV> ' "$work/shots/after-install.txt" ||
  fail "no prompt of C:\\KELV after the installation: $(cat "$work/shots/after-install.txt")"
[ "$(head -n 3 "$work/shots/gantrex.txt" | sed 's/[[:space:]]*$//')" = "$expected_gantrex" ] ||
  fail "KELV at the prompt did not start the application: $(cat "$work/shots/gantrex.txt")"
[ -z "$(ls -A "$work/tmp")" ] || fail "the run left files in TMPDIR: $(ls -A "$work/tmp")"
# The next boot takes the PATH line the installer wrote: KELV is found from A:\.
printf 'wait "Started with status 0"\n5\n' > "$work/kelv.keys"
status=0
run --keys kelv.keys /C KELV < /dev/null > "$work/screen.txt" 2> "$work/err.txt" || status=$?
[ "$status" = 0 ] || fail "KELV along the PATH ended with $status: $(cat "$work/err.txt") $(cat "$work/screen.txt")"
# A GANTREX.EXE that names the launcher: the launcher does not start inside itself
# (every level would start its application again for ever, Ctrl-C ignored); the start
# fails as a damaged program's does. The timeout only keeps a hang from stopping the tests.
printf 'KELVO-PC kelv\r\n' > "$work/c/KELV/GANTREX.EXE"
: > "$work/none.keys"
status=0
(cd "$work" && env -u TERM -u KELVO_PC HOME="$work" TMPDIR="$work/tmp" timeout 120 "$dos_bin" --profile pc.profile \
  --keys none.keys /C 'C:\KELV\KELV' < /dev/null > "$work/screen.txt" 2> "$work/err.txt") || status=$?
[ "$status" = 0 ] || fail "KELV with a GANTREX.EXE naming the launcher ended with $status: $(cat "$work/err.txt")"
grep -qF 'COULD NOT RUN Kelvo' "$work/screen.txt" || fail "no COULD NOT RUN box: $(cat "$work/screen.txt")"

# 2. The same run typed into tmux.
make_machine
next_server dos
tmux -L "$sock" -f /dev/null new-session -d -s e2e -x 80 -y 25 \
  "cd '$work' && TMPDIR='$work/tmp' TERM=xterm-256color '$dos_bin' --profile pc.profile; echo \$? > '$work/exit'; sleep 30"
type_line() { tmux -L "$sock" send-keys -t e2e -l "$1"; tmux -L "$sock" send-keys -t e2e Enter; }
wait_for 'A:\>'
[ "$(capture | head -n 1)" = 'A:\>' ] || fail "the prompt is not A:\\> on the first row"
type_line INSTALL
wait_for "Welcome to Kelvo."
tmux -L "$sock" send-keys -t e2e Enter
for prompt in "Kelvo System Disk" "Support Programs-1 Disk" "Support Programs-2"; do
  wait_for "insert the \"$prompt"
  tmux -L "$sock" send-keys -t e2e C-F4
  sleep 0.1
  tmux -L "$sock" send-keys -t e2e Enter
done
for question in "Transfer it?" "Transfer Test Data?" "to your \"autoexec.bat\" file." "me to, I will make these changes"; do
  wait_for "$question"
  tmux -L "$sock" send-keys -t e2e Enter
done
wait_for "Kelvo needs to know what directories you have on"
for key in Down Down Enter F10; do tmux -L "$sock" send-keys -t e2e "$key"; sleep 0.1; done
for question in "Load your programs?" "Run Database Manager?" "View README file now?"; do
  wait_for "$question"
  tmux -L "$sock" send-keys -t e2e Enter
done
wait_for "Thank you for installing Kelvo"
tmux -L "$sock" send-keys -t e2e Escape
wait_for "Take the Quick Tour now?"
tmux -L "$sock" send-keys -t e2e Enter
wait_for 'C:\KELV>'
type_line "C:"
type_line 'CD \KELV'
type_line KELV
wait_for "Started with status 0"
[ "$(capture | head -n 3)" = "$expected_gantrex" ] || fail "KELV at the prompt did not start the application"
tmux -L "$sock" send-keys -t e2e 5
wait_for 'C:\KELV>'
# A pasted line reaches the PC in one burst, longer than the BIOS's 15-key buffer.
type_line 'ECHO abcdefghijklmnopqrstuvwxyz0123456789'
for _ in $(seq 150); do
  screen=$(capture)
  grep -qx 'abcdefghijklmnopqrstuvwxyz0123456789' <<< "$screen" && break
  sleep 0.1
done
grep -qx 'abcdefghijklmnopqrstuvwxyz0123456789' <<< "$screen" || fail "a pasted line of 40 keys was cut"
type_line EXIT
for _ in $(seq 150); do [ -s "$work/exit" ] && break; sleep 0.1; done
[ "$(cat "$work/exit" 2>/dev/null)" = 0 ] || fail "kelvo-dos in tmux did not end with 0 after EXIT"
stop_server
check_installed

# 3. /C LINE: one line, the exit status its return code; AUTOEXEC.BAT's PATH applies.
# With no terminal the PC runs headless on a key script, here one without keys.
make_machine
: > "$work/none.keys"
mkdir -p "$work/c/BIN"
printf '#!/bin/sh\nprintf "tool ran: %%s" "$*"\nexit 7\n' > "$work/c/BIN/TOOL.EXE"
printf 'PATH C:\\BIN\r\n' > "$work/c/AUTOEXEC.BAT"
status=0
run --keys none.keys /C TOOL one two < /dev/null > "$work/out.txt" 2>&1 || status=$?
[ "$status" = 7 ] || fail "/C TOOL ended with $status, not the tool's 7: $(cat "$work/out.txt")"
grep -qxF 'tool ran: one two' <(sed 's/[[:space:]]*$//' "$work/out.txt") || fail "the tool's output is missing: $(cat "$work/out.txt")"
status=0
run --keys none.keys --no-autoexec /C TOOL < /dev/null > "$work/out.txt" 2>&1 || status=$?
[ "$status" = 1 ] || fail "/C TOOL without AUTOEXEC.BAT ended with $status"
grep -qxF 'Bad command or file name' <(sed 's/[[:space:]]*$//' "$work/out.txt") || fail "no DOS message: $(cat "$work/out.txt")"
# Below the last screen: where COMMAND.COM looked for the program of the line.
run --keys none.keys --no-autoexec /C TOOL < /dev/null > /dev/null 2> "$work/err.txt" || true
[ "$(cat "$work/err.txt")" = 'kelvo-dos: could not start TOOL: not found in A:\ nor along PATH=Z:\' ] ||
  fail "no line on what /C could not start: $(cat "$work/err.txt")"
status=0
run /C < /dev/null > "$work/out.txt" 2>&1 || status=$?
[ "$status" = 2 ] || fail "/C without a line ended with $status, not 2"
grep -qF 'kelvo-dos: /C needs a command line' "$work/out.txt" || fail "no usage message: $(cat "$work/out.txt")"
"$dos_bin" --help > "$work/help.txt"
grep -qF 'Usage: kelvo-dos [OPTION]... [/C LINE]' "$work/help.txt" && grep -qF -- '--no-autoexec' "$work/help.txt" ||
  fail "--help does not name /C and --no-autoexec: $(cat "$work/help.txt")"
echo "kelvo-dos: the typical run headless and in tmux, /C and the options"
