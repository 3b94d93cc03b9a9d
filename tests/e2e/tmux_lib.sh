# What the tmux end-to-end scripts share; sourced after their own arguments are read.
# tmux itself needs a terminal type and a UTF-8 locale, even when the tests run without them.
export TERM=xterm-256color
export LANG=C.UTF-8 LC_ALL=C.UTF-8
command -v tmux >/dev/null || { echo "tmux is missing"; exit 1; }

work=$(mktemp -d)
sock=""   # the tmux server of the case running now
cases=0

# A script that leaves more than its folder behind on a failure says so here.
extra_cleanup() { :; }
cleanup() {
  [ -z "$sock" ] || tmux -L "$sock" kill-server 2>/dev/null || true
  extra_cleanup
  rm -rf "$work"
}
trap cleanup EXIT

# A server of its own for every case: a socket just killed may still be closing.
next_server() { cases=$((cases + 1)); sock="kelvo-$1-$$-$cases"; }
stop_server() { [ -z "$sock" ] || tmux -L "$sock" kill-server 2>/dev/null || true; sock=""; }

capture() { tmux -L "$sock" capture-pane -p -t e2e | sed 's/[[:space:]]*$//'; }
fail() { echo "$1"; [ -z "$sock" ] || capture; exit 1; }

# Waits until the screen shows a text, for at most fifteen seconds.
wait_for() {
  for _ in $(seq 150); do
    # The screen is read whole first: grep -q leaving a pipe early would fail it under pipefail.
    local screen
    screen=$(capture)
    if grep -qF -- "$1" <<< "$screen"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for: $1"
}

# The four files by which the installer knows its source diskette, in $work/$1.
make_install_source() {
  mkdir -p "$work/$1"
  for f in INSTALL.EXE KELV.EXE TESSELOR.EXE TOLVIAN.RES; do echo x > "$work/$1/$f"; done
}

# The machine most cases run on, in $work: the install diskette in A:, an empty C:,
# A:\ current, described by $work/pc.profile.
make_basic_machine() {
  make_install_source a
  mkdir -p "$work/c"
  printf 'display colour\ndiskette-drives 2\ndiskette A: a\ndrive C: c\nstart A:\\\n' > "$work/pc.profile"
}
