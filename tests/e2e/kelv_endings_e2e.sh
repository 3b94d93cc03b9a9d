#!/usr/bin/env bash
# The real launcher and installer in tmux with programs that misbehave: Ctrl-C in a
# batch file that chains to itself and at a batch PAUSE, a program that floods the
# screen, an application that never leaves a command or cuts the shared memory object
# short, a daemon a command leaves; then kill (every signal that ends a process),
# hang-up and crash, after which nothing of theirs may be left in /dev/shm, TMPDIR or
# the process table, and the terminal must be back from the PC's screen; and kill -9,
# after which the next start removes what was left.
set -euo pipefail
kelv_bin=$(realpath "$1")
app_bin=$(realpath "$2")
install_bin=$(realpath "$3")
source "$(dirname "$0")/tmux_lib.sh"
shm=""
# What a failing run left is removed here, so that the failure leaves no litter.
extra_cleanup() {
  [ ! -s "$work/pids" ] || kill -KILL "$(cat "$work/pids")" 2>/dev/null || true
  [ -z "$shm" ] || rm -f "$shm"
}

make_install_source a
mkdir -p "$work/c/KELV" "$work/tmp"
cp "$app_bin" "$work/c/KELV/GANTREX.EXE"
cat > "$work/pc.profile" <<PROFILE
diskette A: a
drive C: c
env COMSPEC=Z:\\COMMAND.COM
env PATH=Z:\\
env LOG=$work/log
env PLAN=$work/plan
env PIDS=$work/pids
env DAEMON_PID=$work/daemon_pid
start C:\\
PROFILE
printf '@ECHO looping\r\n@C:\\KELV\\LOOP.BAT\r\n' > "$work/c/KELV/LOOP.BAT"
printf '@ECHO before\r\n@PAUSE\r\n@ECHO after\r\n' > "$work/c/KELV/P.BAT"
printf '@CLS\r\n' > "$work/c/KELV/BLANK.BAT"
printf '@ECHO some text\r\n' > "$work/c/KELV/TEXT.BAT"
printf '#!/bin/sh\nyes flood\n' > "$work/c/KELV/FLOOD.EXE"
printf '#!/bin/sh\ntrap "" HUP INT TERM\necho $$ > "$PIDS"\nwhile :; do sleep 0.1; done\n' > "$work/c/KELV/STUBBORN.EXE"
printf '#!/bin/sh\nsetsid sh -c '"'"'echo $$ > "$PIDS"; while :; do echo X; sleep 0.3; done'"'"' &\nwhile [ ! -s "$PIDS" ]; do sleep 0.05; done\nsleep 0.5\n' > "$work/c/KELV/DAEMON.EXE"
printf '#!/bin/sh\nsetsid sh -c '"'"'echo $$ > "$DAEMON_PID"; exec sleep 300'"'"' < /dev/null > /dev/null 2>&1 &\ntrap "" HUP INT TERM\necho $$ > "$PIDS"\nwhile :; do sleep 0.1; done\n' > "$work/c/KELV/KEEPER.EXE"
printf '#!/bin/sh\nprintf "later screen"\nsleep 1.5\n' > "$work/c/KELV/LATER.EXE"
chmod 755 "$work/c/KELV/"*.EXE

# Starts a program in a new tmux server with the plan given as the application's lines.
start() {
  local program=$1
  shift
  printf '%s\n' "$@" > "$work/plan"
  rm -f "$work/log" "$work/exit" "$work/pids"
  next_server endings
  tmux -L "$sock" -f /dev/null new-session -d -s e2e -x 80 -y 25 \
    "cd '$work' && ulimit -c 0 && TMPDIR='$work/tmp' KELVO_PC='$work/pc.profile' '$program'; echo \$? > '$work/exit'; sleep 30"
}

wait_exit() {
  for _ in $(seq 150); do [ -s "$work/exit" ] && break; sleep 0.1; done
  [ -s "$work/exit" ] || fail "the program did not end"
  cat "$work/exit"
}

stop() { stop_server; }

keys() { for key in "$@"; do tmux -L "$sock" send-keys -t e2e "$key"; sleep 0.2; done; }

# A batch file that starts itself runs until Ctrl-C and Y; the application comes back.
start "$kelv_bin" 'C:\KELV\LOOP.BAT' '$BYE$'
wait_for "looping"
sleep 0.5
keys C-c
wait_for "Terminate batch job (Y/N)?"
keys y
wait_for "Press any key to return to Kelvo..."
keys x
[ "$(wait_exit)" = 0 ] || fail "kelv did not end with exit code 0 after the loop"
grep -q "app 1 tail=1" "$work/log" || fail "the application did not come back with status 1: $(cat "$work/log")"
stop

# Ctrl-C at a batch file's PAUSE, answered N: the batch file goes on, then the application.
start "$kelv_bin" 'C:\KELV\P.BAT' '$BYE$'
wait_for "Press any key to continue . . ."
keys C-c
wait_for "Terminate batch job (Y/N)?"
keys n
wait_for "after"
wait_for "Press any key to return to Kelvo..."
keys x
[ "$(wait_exit)" = 0 ] || fail "kelv did not end with exit code 0 after the PAUSE"
grep -q "app 1 tail=1" "$work/log" || fail "the application did not come back after the PAUSE"
stop

# A program that floods the screen stops at Ctrl-C.
start "$kelv_bin" 'C:\KELV\FLOOD.EXE' '$BYE$'
wait_for "flood"
keys C-c
wait_for "Press any key to return to Kelvo..."
keys x
[ "$(wait_exit)" = 0 ] || fail "kelv did not end with exit code 0 after the flood"
stop

# An application that never leaves a command ends the launcher with its box.
start "$kelv_bin" KEEP KEEP KEEP KEEP KEEP
wait_for "COULD NOT RUN Kelvo"
[ "$(wait_exit)" = 4 ] || fail "kelv did not end with exit status 4 after its box"
stop

# An application that left a command once and then crashes at every start ends the
# launcher with its box too, rather than being started again for ever.
start "$kelv_bin" 'C:\KELV\BLANK.BAT' SEGV SEGV SEGV SEGV SEGV SEGV SEGV SEGV
wait_for "COULD NOT RUN Kelvo"
[ "$(wait_exit)" = 4 ] || fail "kelv did not end with exit status 4 after its box"
[ "$(grep -c '^app ' "$work/log")" = 3 ] || fail "the crashing application was started $(grep -c '^app ' "$work/log") times"
stop

# Ctrl-C at the launcher's key prompt is ignored: the prompt waits on for a key.
start "$kelv_bin" 'C:\KELV\TEXT.BAT' '$BYE$'
wait_for "Press any key to return to Kelvo..."
keys C-c C-c
sleep 0.5
[ ! -s "$work/exit" ] || fail "kelv ended at a Ctrl-C at its prompt"
grep -q "app 1 tail=" "$work/log" && fail "a Ctrl-C at the prompt ended the pause"
capture | grep -q "Press any key to return to Kelvo..." || fail "the prompt is gone after Ctrl-C: $(capture)"
keys x
[ "$(wait_exit)" = 0 ] || fail "kelv did not end with exit code 0 after the prompt"
grep -q "app 1 tail=1" "$work/log" || fail "the application did not come back after the prompt"
stop

# An application that cuts the launcher's shared memory object short: a bad buffer
# (status 3), no SIGBUS.
start "$kelv_bin" 'TRUNCATE 0' '$BYE$'
[ "$(wait_exit)" = 0 ] || fail "kelv did not end with exit code 0 after the truncation"
grep -q "truncated to 0" "$work/log" || fail "the application did not truncate: $(cat "$work/log")"
grep -q "app 1 tail=3" "$work/log" || fail "the bad buffer did not report status 3: $(cat "$work/log")"
stop

# A daemon that a command starts in a session of its own paints over no later screen
# and forces no pause, and is gone once kelv has ended.
start "$kelv_bin" 'C:\KELV\DAEMON.EXE' 'C:\KELV\LATER.EXE' '$BYE$'
wait_for "Press any key to return to Kelvo..."
[ -s "$work/pids" ] || fail "the daemon did not start"
daemon=$(cat "$work/pids")
keys x
wait_for "later screen"
sleep 1
kill -0 "$daemon" 2>/dev/null || fail "the daemon ended before kelv did"
capture | grep -q X && fail "the daemon wrote on a later screen"
wait_for "Press any key to return to Kelvo..."
capture | grep -q X && fail "the daemon wrote on a later screen"
keys x
[ "$(wait_exit)" = 0 ] || fail "kelv did not end with exit code 0 after the daemon"
for _ in $(seq 50); do kill -0 "$daemon" 2>/dev/null || break; sleep 0.1; done
kill -0 "$daemon" 2>/dev/null && fail "the daemon $daemon outlived kelv"
stop

# Nothing left behind: the shared memory object of this run, the Z: folder, the
# child that ignores the ending signals; and the terminal off the PC's screen.
check_nothing_left() {
  local what=$1 shm=$2
  for _ in $(seq 50); do [ -z "$(ls -A "$work/tmp")" ] && break; sleep 0.1; done
  [ -z "$(ls -A "$work/tmp")" ] || fail "$what left in TMPDIR: $(ls -A "$work/tmp")"
  [ -z "$shm" ] || [ ! -e "$shm" ] || fail "$what left $shm"
  if [ -s "$work/pids" ]; then
    local pid state
    pid=$(cat "$work/pids")
    for _ in $(seq 50); do
      state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || true)
      [ -z "$state" ] || [ "$state" = Z ] && break
      sleep 0.1
    done
    [ -z "$state" ] || [ "$state" = Z ] || fail "$what left the child $pid running"
  fi
}

shm_of_run() {  # the shared memory object named by the application's tail
  local tail seg
  tail=$(sed -n 's/^app 0 tail=//p' "$work/log")
  seg=$((10#${tail:6:5}))
  echo "/dev/shm/kelvo-$(id -u)-$seg"
}

pc_pid() {  # the program under the pane's shell
  local pane
  pane=$(tmux -L "$sock" display -p -t e2e '#{pane_pid}')
  pgrep -P "$pane" | head -n 1
}

for sig in TERM HUP SEGV USR1 USR2 PIPE ALRM VTALRM PROF XCPU XFSZ IO STKFLT RTMIN hangup; do
  start "$kelv_bin" 'C:\KELV\STUBBORN.EXE' '$BYE$'
  for _ in $(seq 150); do [ -s "$work/pids" ] && break; sleep 0.1; done
  [ -s "$work/pids" ] || fail "the stubborn child did not start"
  shm=$(shm_of_run)
  [ -e "$shm" ] || fail "no $shm while kelv runs"
  if [ "$sig" = hangup ]; then
    stop  # the terminal goes away
  else
    kill -"$sig" "$(pc_pid)"
    wait_exit > /dev/null
    [ "$(tmux -L "$sock" display -p -t e2e '#{alternate_on}')" = 0 ] || fail "kelv left the terminal on its screen after $sig"
  fi
  check_nothing_left "kelv ended by $sig" "$shm"
  stop
done

# kill -9 leaves the shared memory object, the Z: folder and a daemon the child started
# in a session of its own (nothing can end or remove them then) but not the child, which
# ignores the hang-up; the next start ends and removes them.
rm -f "$work/daemon_pid"
start "$kelv_bin" 'C:\KELV\KEEPER.EXE' '$BYE$'
for _ in $(seq 150); do [ -s "$work/pids" ] && [ -s "$work/daemon_pid" ] && break; sleep 0.1; done
[ -s "$work/pids" ] || fail "the stubborn child did not start"
[ -s "$work/daemon_pid" ] || fail "the child's daemon did not start"
daemon=$(cat "$work/daemon_pid")
shm=$(shm_of_run)
kill -KILL "$(pc_pid)"
[ "$(wait_exit)" = 137 ] || fail "kelv was not killed by the kill -9"
[ -e "$shm" ] && [ -n "$(ls -A "$work/tmp")" ] || fail "the kill -9 left nothing to clean: the test proves nothing"
left_folder=$(ls -A "$work/tmp")
stubborn=$(cat "$work/pids")
kill -0 "$daemon" 2>/dev/null || fail "the daemon did not outlive the kill -9: the test proves nothing"
stop
sleep 1.2  # a shared object younger than a second may be one a PC is making
start "$kelv_bin" KEEP KEEP
[ "$(wait_exit)" = 4 ] || fail "the start after the kill -9 did not end with exit status 4 (its box)"
[ ! -e "$shm" ] || fail "the start after the kill -9 left $shm"
[ ! -e "$work/tmp/$left_folder" ] || fail "the start after the kill -9 left $left_folder"
for _ in $(seq 20); do kill -0 "$daemon" 2>/dev/null || break; sleep 0.1; done
kill -0 "$daemon" 2>/dev/null && { kill -KILL "$daemon"; fail "the start after the kill -9 left the daemon running"; }
echo "$stubborn" > "$work/pids"  # the child of the killed kelv: ended with it
check_nothing_left "kelv after a kill -9" ""
stop

for sig in TERM HUP hangup; do
  start "$install_bin"
  wait_for "Kelvo Install"
  [ -n "$(ls -A "$work/tmp")" ] || fail "install made no Z: folder in TMPDIR"
  if [ "$sig" = hangup ]; then
    stop
  else
    kill -"$sig" "$(pc_pid)"
    wait_exit > /dev/null
    [ "$(tmux -L "$sock" display -p -t e2e '#{alternate_on}')" = 0 ] || fail "install left the terminal on its screen after $sig"
  fi
  rm -f "$work/pids"
  check_nothing_left "install ended by $sig" ""
  stop
done
echo "e2e endings: ok"
