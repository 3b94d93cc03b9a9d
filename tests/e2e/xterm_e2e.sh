#!/usr/bin/env bash
# The installer in a real xterm under Xvfb, keys typed by xdotool as X key events:
# with xterm's defaults Alt-D sends the letter with its eighth bit set, so the PC asks
# xterm to send ESC before it while the PC has the terminal; Alt-D then changes the
# diskette. When the PC ends, xterm has its title and its Alt key's mode back (the
# same bytes for Alt-D as before the start). Skipped where xterm, Xvfb or xdotool is
# missing.
set -euo pipefail
install_bin=$(realpath "$1")
diskettes=$(realpath "$2")
for tool in xterm Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "xterm e2e: skipped ($tool is missing)"; exit 0; }
done
work=$(mktemp -d)
xvfb="" term=""
cleanup() {
  [ -z "$term" ] || kill "$term" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "xterm e2e: $1" >&2; exit 1; }
# A display of our own: the first free number from 70 on.
display=70
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display"
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done

mkdir -p "$work/c"
cat > "$work/pc.profile" <<PROFILE
display colour
diskette-drives 2
diskette A: "$diskettes/install" label="Install Disk"
diskette A: "$diskettes/system" label="Kelvo System Disk" write-protected
drive C: c
start A:\\
PROFILE
# Inside xterm: Alt-D's bytes before the PC, the PC, Alt-D's bytes after it.
cat > "$work/inside.sh" <<'INSIDE'
cd "$1"
alt_d_bytes() {  # what one Alt-D sends, in hex, into the file given
  stty raw -echo
  : > "$1.ready"
  head -c 2 | od -An -tx1 | tr -d ' \n' > "$1.tmp"
  stty sane
  mv "$1.tmp" "$1"
}
alt_d_bytes before
"$2" --profile pc.profile
echo $? > exit
alt_d_bytes after
sleep 30
INSIDE
LANG=C.UTF-8 LC_ALL=C.UTF-8 xterm -u8 -geometry 100x30 -T "the shell's title" -e bash "$work/inside.sh" "$work" "$install_bin" &
term=$!
wait_file() { for _ in $(seq 200); do [ -e "$1" ] && return 0; sleep 0.05; done; fail "timed out waiting for $1"; }
window_named() {  # waits for a window of exactly this title, gives its number
  local id
  for _ in $(seq 200); do
    for id in $(xdotool search --name . 2>/dev/null); do
      [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && { echo "$id"; return 0; }
    done
    sleep 0.05
  done
  fail "no window titled \"$1\" (titles: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' '|'))"
}

window=$(window_named "the shell's title")
# Real key events (XTEST) into the focused xterm: xterm ignores events sent to a window.
press() { xdotool windowfocus --sync "$window" key "$1" 2>/dev/null; }
wait_file "$work/before.ready"
press alt+d
wait_file "$work/before"
before=$(cat "$work/before")
window_named "A: Install Disk (1 of 2)" >/dev/null
press alt+d
window_named "A: Kelvo System Disk (2 of 2)" >/dev/null
press alt+d
window_named "A: Install Disk (1 of 2)" >/dev/null
press Escape
wait_file "$work/exit"
[ "$(cat "$work/exit")" = 5 ] || fail "install ended with $(cat "$work/exit"), not 5 (terminated)"
window_named "the shell's title" >/dev/null
wait_file "$work/after.ready"
press alt+d
wait_file "$work/after"
[ "$(cat "$work/after")" = "$before" ] || fail "Alt-D sends $(cat "$work/after") after the PC, $before before it"
echo "xterm e2e: ok (Alt-D sends $before outside the PC)"
