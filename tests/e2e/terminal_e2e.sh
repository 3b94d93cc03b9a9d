#!/usr/bin/env bash
# The real install binary in tmux as users have their terminals: a resize below
# 80x25 and back with keys typed meanwhile, a locale that is not UTF-8, the Linux
# console's key sequences, a terminal type without cursor addressing, the lighted
# bar on terminals with and without colours, the diskette in the drive in the title
# and below the screen as rxvt's and the Linux console's keys change it, and LHA's
# output on the screen while it runs.
set -euo pipefail
install_bin=$(realpath "$1")
slow_archive=$(realpath "$2")
diskettes=$(realpath "$3")
source "$(dirname "$0")/tmux_lib.sh"

make_basic_machine

# start TERM LANG [COLUMNS ROWS]: the installer in a tmux server of its own, at 80x25 unless told.
start() {
  stop_server
  next_server term
  rm -f "$work/exit"
  tmux -L "$sock" -f /dev/null new-session -d -s e2e -x "${3:-80}" -y "${4:-25}" \
    "cd '$work' && LANG=$2 LC_ALL=$2 KELVO_PC='$work/pc.profile' TERM=$1 '$install_bin'; echo \$? > '$work/exit'; sleep 30"
}

keys() { for k in "$@"; do tmux -L "$sock" send-keys -t e2e "$k"; sleep 0.1; done; }
raw_keys() { for k in "$@"; do tmux -L "$sock" send-keys -t e2e -l "$k"; sleep 0.1; done; }

still_running() { [ ! -s "$work/exit" ] || fail "the installer ended: $1"; }

ends_terminated() {
  for _ in $(seq 150); do [ -s "$work/exit" ] && break; sleep 0.1; done
  [ "$(cat "$work/exit" 2>/dev/null)" = 5 ] || fail "install did not end with exit status 5 (terminated)"
  capture | grep -qF "The Kelvo Install Program has been terminated." || fail "no terminated screen"
  # The last screen stays whole and the cursor waits on the line below it.
  # (In a terminal of more rows the screen stays at the top, and the cursor below it.)
  [ "$(tmux -L "$sock" display -p -t e2e '#{cursor_y},#{cursor_x}')" = "${1:-24},0" ] || fail "the cursor is not below the last screen"
}

# Smaller than 80x25: the request to enlarge, keys held back; back to 80x25: the
# whole screen at once, without a key.
start xterm-256color C.UTF-8
wait_for "Welcome to Kelvo."
tmux -L "$sock" resize-window -t e2e -x 70 -y 20
wait_for "Please enlarge it."
keys Escape Down
tmux -L "$sock" resize-window -t e2e -x 80 -y 25
wait_for "01 out of 02"
wait_for "Welcome to Kelvo."
capture | grep -qF "enlarge" && fail "the request to enlarge is still on the screen"
still_running "a key typed at 70x20 acted on the hidden screen"
keys Escape
ends_terminated

# A locale that is not UTF-8: frame, shading and arrows in the terminal's line-drawing set.
start xterm-256color C
wait_for "Kelvo Install"
capture | grep -qE "^aaaaalq+Kelvo Installq+kaaaaa$" || fail "no frame drawn with the line-drawing set"
tmux -L "$sock" capture-pane -p -e -t e2e | grep -q $'\x0e' || fail "the frame is not in the alternate character set"
capture | grep -qF "arrow keys (^,v)" || fail "no arrows"
keys Escape
ends_terminated

# The Linux console's own sequences, from its terminfo entry: Shift-Tab, F1, F2,
# Shift-F3 and Alt combinations are ignored by the menu, Down, Home and End move it.
start linux C.UTF-8
wait_for "Welcome to Kelvo."
raw_keys $'\e\t' $'\e[[A' $'\e[[B' $'\e[25~' $'\e1' $'\e\r' $'\e '
still_running "a key of the Linux console ended the installation"
raw_keys $'\e[B'
wait_for "02 out of 02"
raw_keys $'\e[1~'
wait_for "01 out of 02"
raw_keys $'\e[4~'
wait_for "02 out of 02"
keys Escape
ends_terminated

# A terminal that cannot place the cursor is refused with a message.
start dumb C.UTF-8
for _ in $(seq 150); do [ -s "$work/exit" ] && break; sleep 0.1; done
[ "$(cat "$work/exit")" != 0 ] || fail "TERM=dumb was not refused"
capture | grep -qF 'the terminal type "dumb" cannot move the cursor' || fail "no message for TERM=dumb"
# A terminal type without a terminfo entry (xterm-kitty over ssh) is refused with advice.
start kelvo-no-such-terminal C.UTF-8
for _ in $(seq 150); do [ -s "$work/exit" ] && break; sleep 0.1; done
[ "$(cat "$work/exit")" = 2 ] || fail "an unknown TERM was not refused with status 2"
capture | tr '\n' ' ' | grep -qF 'try TERM=xterm-256color, or install the entries of more terminals (Debian'"'"'s ncurses-term)' ||
  fail "no advice for an unknown TERM"

# The lighted bar is seen on every kind of terminal, in colour and on a monochrome
# display: the cells of the bar ("C:") come after an attribute change that the row
# below it ("Z:", right after the frame) does not have; without colours it is reverse video.
bar_is_seen() {  # TERM LANG DISPLAY
  printf 'display %s\ndiskette-drives 2\ndiskette A: a\ndrive C: c\nstart A:\\\n' "$3" > "$work/pc.profile"
  start "$1" "$2"
  wait_for "01 out of 02"
  local rows
  rows=$(tmux -L "$sock" capture-pane -e -p -t e2e | sed -n 14,15p | tr -d '\016\017')  # without the ACS shifts
  local bar=${rows%%$'\n'*} below=${rows#*$'\n'}
  [[ "$bar" =~ $'\e'\[[0-9\;]*m"C:  " ]] || fail "$1 $2 $3: the bar has no attributes of its own: $(cat -v <<< "$bar")"
  [[ "$below" == *"│Z:  │"* || "$below" == *"xZ:  x"* ]] || fail "$1 $2 $3: the row below the bar: $(cat -v <<< "$below")"
  [[ "$below" =~ $'\e'\[[0-9\;]*m"Z:  " ]] && fail "$1 $2 $3: the row below the bar looks like the bar"
  if [ "$1" = vt100 ] || [ "$1" = xterm-mono ]; then
    [[ "$bar" == *$'\e[7mC:  '* ]] || fail "$1 $2 $3: the bar is not in reverse video: $(cat -v <<< "$bar")"
  fi
  keys Escape
  ends_terminated
}
for term in vt100 xterm-mono xterm screen tmux-256color linux rxvt-unicode; do
  for display in colour monochrome; do bar_is_seen "$term" C.UTF-8 "$display"; done
done
bar_is_seen vt100 C monochrome
bar_is_seen xterm-mono C colour

# The diskette in the drive, by its label, in the title (rxvt's own title sequence)
# and below the screen on a terminal of more rows; rxvt's raw Ctrl-F4 changes it, and
# the installer goes on with the Kelvo System Disk.
rm -rf "$work/c" && mkdir -p "$work/c"
cat > "$work/pc.profile" <<PROFILE
display colour
diskette-drives 2
diskette A: "$diskettes/install" label="Install Disk"
diskette A: "$diskettes/system" label="Kelvo System Disk" write-protected
drive C: c
env COMSPEC=Z:\\COMMAND.COM
env PATH=Z:\\
start A:\\
PROFILE
title() { tmux -L "$sock" display -p -t e2e '#{pane_title}'; }
title_is() {
  for _ in $(seq 50); do [ "$(title)" = "$1" ] && return 0; sleep 0.1; done
  fail "the title is \"$(title)\", not \"$1\""
}
change_diskette_with() {  # TERM KEY-BYTES: past the System Disk prompt with that key
  rm -rf "$work/c" && mkdir -p "$work/c"
  start "$1" C.UTF-8 100 30
  wait_for "Welcome to Kelvo."
  wait_for "A: Install Disk (1 of 2)"
  keys Enter
  wait_for 'insert the "Kelvo System Disk"'
  raw_keys "$2"
  wait_for "A: Kelvo System Disk (2 of 2)"
  keys Enter
  wait_for 'insert the "Support Programs-1 Disk"'
  [ -f "$work/c/KELV/GANTREX.EXE" ] || fail "$1: the Kelvo System Disk was not unpacked"
  raw_keys "$2"
  wait_for "A: Install Disk (1 of 2)"
}
change_diskette_with rxvt-unicode $'\e[14^'
title_is "A: Install Disk (1 of 2)"
keys Escape
ends_terminated 25
# The Linux console sends F4 for Ctrl-F4: Alt-D (Esc d) changes the diskette there.
change_diskette_with linux $'\ed'
keys Escape
ends_terminated 25
# xterm's own title sequence, on a terminal without colours, after each change.
start xterm-mono C.UTF-8
title_is "A: Install Disk (1 of 2)"
keys C-F4
title_is "A: Kelvo System Disk (2 of 2)"
raw_keys $'\ed'
title_is "A: Install Disk (1 of 2)"
keys Escape
ends_terminated

# LHA's output in the extraction band while it still works on a large member; an
# Esc typed meanwhile ends the installation before the next archive.
mkdir -p "$work/system"
cp "$diskettes/system/FINDORAX.LZH" "$diskettes/system/TZ.LZH" "$work/system/"
"$slow_archive" "$work/system/GANTREX.LZH" 64
rm -rf "$work/c" && mkdir -p "$work/c"
cat > "$work/pc.profile" <<PROFILE
display colour
diskette-drives 2
diskette A: "$diskettes/install"
diskette A: system write-protected
drive C: c
env COMSPEC=Z:\\COMMAND.COM
env PATH=Z:\\
start A:\\
PROFILE
start xterm-256color C.UTF-8
wait_for "Welcome to Kelvo."
keys Enter
wait_for 'insert the "Kelvo System Disk"'
keys C-F4 Enter
seen=""
for _ in $(seq 300); do
  screen=$(capture)
  if grep -qF "Copying File!" <<< "$screen" && grep -qF "C:\\KELV\\FIRST.TXT - Melted" <<< "$screen"; then seen=1; break; fi
  sleep 0.05
done
[ -n "$seen" ] || fail "LHA's output never showed in the extraction band"
keys Escape
ends_terminated
[ -f "$work/c/KELV/BIG.DAT" ] || fail "the first archive was not unpacked"
[ ! -e "$work/c/KELV/FINDORAX.EXE" ] || fail "the Esc typed while LHA ran was not acted on before the next archive"
tmux -L "$sock" kill-server
sock=""
echo "e2e terminals: ok"
