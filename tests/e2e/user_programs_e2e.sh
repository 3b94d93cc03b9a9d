#!/usr/bin/env bash
# kelvo-dos, the real binary, running x86 programs of the kinds users run (our own, as
# the build made them): the editor, the interpreter, the command processor and the
# linker-laid .EXE typed by a key script at the prompt with no terminal, the last
# screen and the saved file checked; /C with the interpreter's return code as the exit
# status; the game, which polls the keyboard, played in tmux at 80x25.
set -euo pipefail
dos_bin=$(realpath "$1")
programs=$(realpath "$2")
source "$(dirname "$0")/tmux_lib.sh"

mkdir -p "$work/c" "$work/tmp"
for p in EDIT.COM CALC.COM SHELL.COM ECHOENV.COM BIGEXE.EXE GAME.COM; do cp "$programs/$p" "$work/c/"; done
printf 'one\r\ntwo\r\nthree\r\n' > "$work/c/NOTE.TXT"
printf 'let a = 7\r\nprint a * 6, a - 10\r\nprint 1 / 0\r\n' > "$work/c/SUMS.BAS"
printf 'display colour\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart C:\\\n' > "$work/pc.profile"
run() { (cd "$work" && env -u TERM -u KELVO_PC HOME="$work" TMPDIR="$work/tmp" "$dos_bin" --profile pc.profile "$@"); }

# 1. A key script at the prompt.
cat > "$work/run.keys" <<'KEYS'
wait "C:\>"
type "EDIT NOTE.TXT"
Enter
wait "Ln 01  Col 01"
Down
Down
End
type "!"
Home
Up
Right
type "*"
F2
wait "Saved"
Esc
wait "C:\>"
type "CALC SUMS.BAS"
Enter
wait "division by zero"
type "SHELL"
Enter
type "dir *.exe"
Enter
wait "BIGEXE.EXE"
type "bigexe.exe"
Enter
wait "child done"
type "exit"
Enter
wait "C:\>"
type "EXIT"
Enter
KEYS
status=0
run --no-autoexec --keys run.keys < /dev/null > "$work/screen.txt" 2> "$work/err.txt" || status=$?
[ "$status" = 0 ] || fail "the run at the prompt ended with $status: $(cat "$work/err.txt")"
[ ! -s "$work/err.txt" ] || fail "the run wrote to standard error: $(cat "$work/err.txt")"
cmp -s "$work/c/NOTE.TXT" <(printf 'one\r\nt*wo\r\nthree!\r\n') || fail "NOTE.TXT is not as the editor saved it: $(od -c "$work/c/NOTE.TXT")"
expected='C:\>CALC SUMS.BAS
42 -3
division by zero in line 3

C:\>SHELL
C:\>dir *.exe
BIGEXE.EXE
C:\>bigexe.exe
BIGEXE: started
block shrunk
far calls ok
own block oktail [ from]
SHELL=MINI
GREETING=hello there
C:\ECHOENV.COM

child donecode 45/00
C:\>exit

C:\>EXIT'
got=$(sed 's/[[:space:]]*$//' "$work/screen.txt" | sed -n '/^C:\\>CALC/,/^C:\\>EXIT/p')
[ "$got" = "$expected" ] || fail "the last screen is not as expected:
$(cat "$work/screen.txt")"

# 2. /C LINE: the interpreter's return code (its errors' count) is the exit status.
: > "$work/none.keys"
status=0
run --keys none.keys /C CALC SUMS.BAS < /dev/null > "$work/screen.txt" 2> "$work/err.txt" || status=$?
[ "$status" = 1 ] || fail "kelvo-dos /C CALC SUMS.BAS ended with $status, not 1: $(cat "$work/err.txt")"
grep -qx '42 -3' "$work/screen.txt" || fail "/C CALC did not print its results: $(cat "$work/screen.txt")"

# 3. The game in tmux: its keys come by INT 16h 01h polling, its comet by INT 8 ticks.
next_server game
tmux -L "$sock" new-session -d -s e2e -x 80 -y 25 \
  "cd '$work' && HOME='$work' TMPDIR='$work/tmp' '$dos_bin' --profile pc.profile --no-autoexec; sleep 30"
wait_for 'C:\>'
tmux -L "$sock" send-keys -t e2e 'GAME' Enter
wait_for 'COMET CHASE'
tmux -L "$sock" send-keys -t e2e Right
sleep 0.2
tmux -L "$sock" send-keys -t e2e Right Escape
wait_for 'Moves: 2'
screen=$(capture)
grep -qx -- '........\*' <<< "$screen" || fail "the comet's trail is not eight ticks long"
grep -q '^ \{42\}@$' <<< "$screen" || fail "the player is not two columns to the right"
tmux -L "$sock" send-keys -t e2e 'EXIT' Enter
stop_server
echo "user programs at the prompt: ok"
