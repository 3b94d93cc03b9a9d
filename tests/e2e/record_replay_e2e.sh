#!/usr/bin/env bash
# The real binaries in tmux: an installation typed by hand with --record, replayed with
# no terminal onto a fresh drive C: to the same files; a key script in a terminal, the
# keyboard taking over at its end; a DOS GANTREX.EXE named below kelv's last screen.
set -euo pipefail
install_bin=$(realpath "$1")
diskettes=$(realpath "$2")
kelv_bin=$(dirname "$install_bin")/kelv
source "$(dirname "$0")/tmux_lib.sh"

fresh_c() {  # folder
  rm -rf "$work/$1"
  mkdir -p "$work/$1"
  : > "$work/$1/IO.SYS"
  printf '@echo off\r\npath c:\\dos\r\n' > "$work/$1/AUTOEXEC.BAT"
  printf 'files=10\r\n' > "$work/$1/CONFIG.SYS"
}
profile() {  # file, folder of drive C:
  cat > "$work/$1" <<PROFILE
diskette A: "$diskettes/install"
diskette A: "$diskettes/system" write-protected
diskette A: "$diskettes/support1" write-protected
diskette A: "$diskettes/support2" write-protected
drive C: $2
env COMSPEC=Z:\\COMMAND.COM
env PATH=Z:\\
start A:\\
PROFILE
}
start() {  # command line, run in $work inside tmux
  rm -f "$work/exit"
  next_server record
  tmux -L "$sock" -f /dev/null new-session -d -s e2e -x 80 -y 25 "cd '$work' && $1; echo \$? > '$work/exit'; sleep 30"
}
wait_exit() {  # expected status
  for _ in $(seq 150); do [ -s "$work/exit" ] && break; sleep 0.1; done
  [ "$(cat "$work/exit" 2>/dev/null)" = "$1" ] || fail "ended with $(cat "$work/exit" 2>/dev/null), not $1"
}
send() { tmux -L "$sock" send-keys -t e2e "$1"; sleep 0.1; }

# By hand, recorded: the keys as a person types them, each after the screen asks.
fresh_c c
profile pc.profile c
start "'$install_bin' --profile pc.profile --record typed.keys"
wait_for "Welcome to Kelvo."
send Enter
for prompt in "Kelvo System Disk" "Support Programs-1 Disk" "Support Programs-2"; do
  wait_for "insert the \"$prompt"
  send C-F4
  send Enter
done
for question in "Transfer it?" "Transfer Test Data?" "to your \"autoexec.bat\" file." "me to, I will make these changes"; do
  wait_for "$question"
  send Enter
done
wait_for "Kelvo needs to know what directories you have on"
for key in Down Down Enter F10; do send "$key"; done
for question in "Load your programs?" "Run Database Manager?" "View README file now?"; do
  wait_for "$question"
  send Enter
done
wait_for "Thank you for installing Kelvo"
send Escape
wait_for "Take the Quick Tour now?"
send Enter
wait_for "typing in KELV, and then pressing <Enter>."
wait_exit 0
stop_server
[ -f "$work/typed.keys" ] && [ ! -e "$work/typed.keys.kelvo-work" ] || fail "no recording in place"
grep -qxF 'Ctrl-F4' "$work/typed.keys" && grep -qxF 'F10' "$work/typed.keys" &&
  [ "$(grep -c '^wait "' "$work/typed.keys")" -ge 10 ] || { cat "$work/typed.keys"; fail "the recording lacks keys or waits"; }

# Replayed with no terminal onto a fresh drive: the same files, byte for byte.
fresh_c c2
profile replay.profile c2
status=0
(cd "$work" && env -u TERM "$install_bin" --profile replay.profile --keys typed.keys < /dev/null > "$work/replay.txt" \
  2> "$work/replay.err") || status=$?
[ "$status" = 0 ] || { cat "$work/typed.keys" "$work/replay.err"; fail "the replay ended with $status"; }
grep -qF "Congratulations!" "$work/replay.txt" || fail "the replay did not end with the congratulations"
diff -r "$work/c" "$work/c2" || fail "the replay's files differ from the recorded run's"

# A script in a terminal: the screen is drawn while it types; the keyboard takes over.
fresh_c c
printf 'wait "Welcome to Kelvo."\nEnter\nwait "Kelvo System Disk"\n' > "$work/part.keys"
start "'$install_bin' --profile pc.profile --keys part.keys"
wait_for 'insert the "Kelvo System Disk"'
send Escape
wait_for "The Kelvo Install Program has been terminated."
wait_exit 5
stop_server

# A damaged DOS program where GANTREX.EXE belongs: the box, and below the last screen one line.
mkdir -p "$work/dos/c/KELV"
printf 'MZ\x90\x00\x03\x00\x00\x00' > "$work/dos/c/KELV/GANTREX.EXE"
printf 'drive C: c\nenv COMSPEC=Z:\\COMMAND.COM\n' > "$work/dos/pc.profile"
start "'$kelv_bin' --profile dos/pc.profile"
wait_exit 4
screen=$(tmux -L "$sock" capture-pane -p -J -t e2e)  # a long line wrapped by the terminal read whole
grep -qF "Kelvo could not be found or is corrupted." <<< "$screen" || fail "no box for a DOS program"
# The note wraps at blanks to the terminal's width: read as one text.
[ "$(tr '\n' ' ' <<< "$screen" | grep -o 'cannot be loaded: its .EXE header is damaged' | wc -l)" = 1 ] ||
  fail "the DOS program is not named once"
line=$(grep -n 'cannot be loaded' <<< "$screen" | cut -d: -f1)
box=$(grep -n 'Kelvo could not be found' <<< "$screen" | cut -d: -f1)
[ "$line" -gt "$box" ] || fail "the line is not below the last screen"
stop_server
echo "record and replay: ok"
