#!/usr/bin/env bash
# The real install binary in tmux, ended by an error no step catches (a file named
# KELV where the target directory is to go): the last screen stays, the report stands
# on a line of its own below it, and the terminal is as the shell left it.
set -euo pipefail
install_bin=$(realpath "$1")
source "$(dirname "$0")/tmux_lib.sh"
next_server report

make_install_source a
mkdir -p "$work/c"
: > "$work/c/KELV"
cat > "$work/pc.profile" <<PROFILE
display colour
diskette-drives 2
diskette A: a
drive C: c
start A:\\
PROFILE

tmux -L "$sock" -f /dev/null new-session -d -s e2e -x 80 -y 25 \
  "cd '$work' && stty -a > '$work/stty.before' && KELVO_PC='$work/pc.profile' '$install_bin'; echo \$? > '$work/exit'; stty -a > '$work/stty.after'; sleep 30"
wait_for "Welcome to Kelvo."
tmux -L "$sock" send-keys -t e2e Enter
for _ in $(seq 150); do [ -s "$work/stty.after" ] && break; sleep 0.1; done
[ "$(cat "$work/exit" 2>/dev/null)" = 1 ] || { echo "install did not end with exit code 1"; capture; exit 1; }

report='kelvo-install: cannot create the directory C:\KELV: access denied (DOS error 5)'
screen=$(capture)
line=$(grep -nxF -- "$report" <<< "$screen" | cut -d: -f1) || { echo "no report line of its own:"; echo "$screen"; exit 1; }
above=$(head -n $((line - 1)) <<< "$screen")
grep -qF "Welcome to Kelvo.  This system needs 1,600,160 bytes of disk space" <<< "$above" ||
  { echo "the last screen is not above the report:"; echo "$screen"; exit 1; }
# The installer's bottom row (the shaded background) stands right above the report.
[ "$(sed -n "$((line - 1))p" <<< "$screen")" = "$(printf '░%.0s' $(seq 80))" ] ||
  { echo "the report is not below the last screen:"; echo "$screen"; exit 1; }
[ "$(tmux -L "$sock" display-message -p -t e2e '#{alternate_on} #{cursor_flag}')" = "0 1" ] ||
  { echo "the terminal is left on the alternate screen or without its cursor"; exit 1; }
diff "$work/stty.before" "$work/stty.after" || { echo "the terminal modes differ after the report"; exit 1; }
echo "e2e error report: ok"
