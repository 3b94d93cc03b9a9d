#!/usr/bin/env bash
# The real install binary in tmux at 80x25 on a profile in a temporary folder:
# keys are sent, the screen is captured and compared with the expected text.
set -euo pipefail
install_bin=$(realpath "$1")
here=$(realpath "$2")
diskettes=$(realpath "$3")
source "$(dirname "$0")/tmux_lib.sh"

make_basic_machine

run_case() {
  local expected_file=$1 term=$2
  shift 2
  next_server e2e
  tmux -L "$sock" -f /dev/null new-session -d -s e2e -x 80 -y 25 \
    "cd '$work' && KELVO_PC='$work/pc.profile' TERM=$term '$install_bin'; echo \$? > '$work/exit'; sleep 30"
  wait_for "Welcome to Kelvo."
  for key in "$@"; do tmux -L "$sock" send-keys -t e2e "$key"; sleep 0.1; done
  for _ in $(seq 150); do [ -s "$work/exit" ] && break; sleep 0.1; done
  # Terminated: the screen stays as it is, and the exit status says so.
  [ "$(cat "$work/exit" 2>/dev/null)" = 5 ] || { echo "install did not end with exit status 5"; capture; exit 1; }
  rm -f "$work/exit"
  # The program leaves the cursor on the line below its last screen, which scrolls the
  # top row into the history: the comparison starts there.
  diff <(tmux -L "$sock" capture-pane -p -S -1 -t e2e | sed 's/[[:space:]]*$//' | head -n 20) \
    <(sed 's/[[:space:]]*$//' "$expected_file") || { echo "screen differs after $*"; exit 1; }
  stop_server
}

run_case "$here/terminated.screen" xterm-256color Escape
run_case "$here/terminated.screen" screen Down Escape
run_case "$here/terminated.screen" tmux-256color End Escape
# Ctrl-C is the PC's Ctrl-Break: it is remembered, and the abort test after the
# menu's answer ends the installation.
run_case "$here/terminated.screen" xterm-256color C-c Enter
[ ! -e "$work/c/KELV" ] || { echo "C:\\KELV must not exist after an abort"; exit 1; }

# A whole installation from the four sample diskettes, Ctrl-F4 answering each prompt.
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
PROFILE
next_server e2e
tmux -L "$sock" -f /dev/null new-session -d -s e2e -x 80 -y 25 \
  "cd '$work' && KELVO_PC='$work/pc.profile' TERM=xterm-256color '$install_bin'; echo \$? > '$work/exit'; sleep 30"
wait_for "Welcome to Kelvo."
tmux -L "$sock" send-keys -t e2e Enter
for prompt in "Kelvo System Disk" "Support Programs-1 Disk" "Support Programs-2"; do
  wait_for "insert the \"$prompt"
  tmux -L "$sock" send-keys -t e2e C-F4
  sleep 0.1
  tmux -L "$sock" send-keys -t e2e Enter
done
wait_for "Transfer it?"
tmux -L "$sock" send-keys -t e2e Enter
wait_for "Transfer Test Data?"
tmux -L "$sock" send-keys -t e2e Enter
for question in "to your \"autoexec.bat\" file." "me to, I will make these changes"; do
  wait_for "$question"
  tmux -L "$sock" send-keys -t e2e Enter
done
wait_for "Kelvo needs to know what directories you have on"
for key in Down Down Enter F10; do tmux -L "$sock" send-keys -t e2e "$key"; sleep 0.1; done
for question in "Load your programs?" "Run Database Manager?" "View README file now?"; do
  wait_for "$question"
  tmux -L "$sock" send-keys -t e2e Enter
done
wait_for "VIEW README"
wait_for "Thank you for installing Kelvo"
tmux -L "$sock" send-keys -t e2e Escape
wait_for "Take the Quick Tour now?"
tmux -L "$sock" send-keys -t e2e Enter
wait_for "typing in KELV, and then pressing <Enter>."
for _ in $(seq 150); do [ -s "$work/exit" ] && break; sleep 0.1; done
[ "$(cat "$work/exit" 2>/dev/null)" = 0 ] || { echo "the installation did not end with exit code 0"; capture; exit 1; }
for f in TESSELOR.EXE KELV.EXE TOLVIAN.RES README GANTREX.EXE FINDORAX.EXE TZ.EXE WYK.EXE BROLK.DBA DRAVENLY.DBA \
         PONDRE.EXE ELDRITH.DBA RECIPES/SALADS BILLS/HEAT MEMOS/NOTE1.ZYX; do
  [ -f "$work/c/KELV/$f" ] || { echo "C:\\KELV\\$f is missing"; exit 1; }
done
cmp -s "$work/c/KELV/TAVRIN.DBA" "$diskettes/support1/TAVRIN.DBA" || { echo "TAVRIN.DBA differs from the diskette"; exit 1; }
check_bytes() {  # file, expected bytes (printf format)
  cmp -s "$1" <(printf "$2") || { echo "$1 differs:"; od -c "$1" | head; exit 1; }
}
check_bytes "$work/c/AUTOEXEC.BAT" '@ECHO OFF\r\nPATH C:\\DOS;C:\\KELV\r\n'
check_bytes "$work/c/AUTOEXEC.OLD" '@echo off\r\npath c:\\dos\r\n'
check_bytes "$work/c/CONFIG.SYS" 'FILES = 25\r\nBUFFERS = 25\r\n'
check_bytes "$work/c/CONFIG.OLD" 'files=10\r\n'
grep -qF 'trees([tree("C:\\",1,"C:\\",[' "$work/c/KELV/BROLK.DBA" || { echo "brolk.dba has no tree of C:"; cat "$work/c/KELV/BROLK.DBA"; exit 1; }
grep -qF 'tree("RECIPES",' "$work/c/KELV/BROLK.DBA" || { echo "brolk.dba misses C:\\KELV\\RECIPES"; exit 1; }
final_screen=$(capture)
grep -qF "Congratulations!  You've sucessfully installed Kelvo on your" <<< "$final_screen" || { echo "no congratulations left on the screen"; echo "$final_screen"; exit 1; }
stop_server

# The launcher on the installed machine: every choice of the demo application.
kelv_bin=$(dirname "$install_bin")/kelv
rm -f "$work/exit"
next_server e2e
tmux -L "$sock" -f /dev/null new-session -d -s e2e -x 80 -y 25 \
  "cd '$work' && KELVO_PC='$work/pc.profile' TERM=xterm-256color '$kelv_bin'; echo \$? > '$work/exit'; sleep 30"
wait_for "Started with status 0"
tmux -L "$sock" send-keys -t e2e 1
wait_for "This text comes from SHOWTEXT.BAT"
wait_for "Press any key to return to Kelvo..."
tmux -L "$sock" send-keys -t e2e x
wait_for "Started with status 1"
tmux -L "$sock" send-keys -t e2e 2
wait_for "ECHOARGS got the argument text [hello from Kelvo]"
wait_for "Started with status 4"
tmux -L "$sock" send-keys -t e2e 4
wait_for "Started with status 3"
tmux -L "$sock" send-keys -t e2e 3
wait_for "Started with status 1"
tmux -L "$sock" send-keys -t e2e 5
for _ in $(seq 150); do [ -s "$work/exit" ] && break; sleep 0.1; done
[ "$(cat "$work/exit" 2>/dev/null)" = 0 ] || { echo "kelv did not end with exit code 0"; capture; exit 1; }
stop_server
# The launcher on a machine without Kelvo: its box stays on the screen after it ends.
mkdir -p "$work/empty"
printf 'drive C: empty\nenv COMSPEC=Z:\\COMMAND.COM\n' > "$work/empty.profile"
rm -f "$work/exit"
next_server e2e
tmux -L "$sock" -f /dev/null new-session -d -s e2e -x 80 -y 25 \
  "cd '$work' && KELVO_PC='$work/empty.profile' TERM=xterm-256color '$kelv_bin'; echo \$? > '$work/exit'; sleep 30"
wait_for "COULD NOT FIND Kelvo"
wait_for "root directory. Reinstall Kelvo and try again."
for _ in $(seq 150); do [ -s "$work/exit" ] && break; sleep 0.1; done
[ "$(cat "$work/exit" 2>/dev/null)" = 4 ] || { echo "kelv did not end with exit status 4 after its box"; capture; exit 1; }
stop_server
echo "e2e install and kelv: ok"
