#!/usr/bin/env bash
# The real binaries with no terminal at all (standard input from /dev/null, output to
# files, no TERM): the README's unattended installation on the default machine, a wait
# that never comes true, broken scripts, the host options, and a DOS program where
# GANTREX.EXE belongs.
set -euo pipefail
install_bin=$(realpath "$1")
readme=$(realpath "$2")
kelv_bin=$(dirname "$install_bin")/kelv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; shift; for f in "$@"; do echo "--- $f:"; cat "$f"; done; exit 1; }
# The default machine of a user of our own: drive C: in $work/home.
run() { env -u TERM -u KELVO_PC -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$work/home" TMPDIR="$work/tmp" "$@"; }
mkdir -p "$work/home" "$work/tmp"
drive_c=$work/home/.local/share/kelvo/drive_c

# --check-profile on a user's first day: the built-in machine described, no warning,
# and nothing written (drive C: is made at the first real run).
status=0
run "$install_bin" --check-profile < /dev/null > "$work/out.txt" 2> "$work/err.txt" || status=$?
[ "$status" = 0 ] && [ ! -s "$work/err.txt" ] && grep -qxF "drive C: $drive_c" "$work/out.txt" ||
  fail "--check-profile of the built-in machine gave $status" "$work/out.txt" "$work/err.txt"
[ ! -e "$work/home/.local" ] || fail "--check-profile wrote into the user's home: $(find "$work/home")"

# kelv before any installation: its box, status 4, and the drives and profile it used.
: > "$work/empty.keys"
status=0
(cd "$work" && run "$kelv_bin" --keys empty.keys < /dev/null > "$work/out.txt" 2> "$work/err.txt") || status=$?
[ "$status" = 4 ] && grep -qF "COULD NOT FIND Kelvo" "$work/out.txt" &&
  [ "$(cat "$work/err.txt")" = "kelv: no C:\\KELV\\GANTREX.EXE on C: ($drive_c), Z: (the built-in programs); the profile: none (the built-in machine) (kelv needs the machine Kelvo was installed on)" ] ||
  fail "kelv without Kelvo ended with $status" "$work/out.txt" "$work/err.txt"

# The README's key script, as it stands there.
awk '/This script, `install.keys`/ { found = 1 } found && /^```$/ { if (inside) exit; inside = 1; next }
     inside { print }' "$readme" > "$work/install.keys"
grep -q '^wait "Welcome to Kelvo."' "$work/install.keys" || fail "no key script found in the README" "$work/install.keys"

status=0
(cd "$work" && run "$install_bin" --keys install.keys < /dev/null > "$work/screen.txt" 2> "$work/err.txt") || status=$?
[ "$status" = 0 ] || fail "the unattended installation ended with $status" "$work/screen.txt" "$work/err.txt"
[ ! -s "$work/err.txt" ] || fail "the unattended installation wrote to standard error" "$work/err.txt"
grep -qF "Congratulations!  You've sucessfully installed Kelvo on your" "$work/screen.txt" ||
  fail "no congratulations on standard output" "$work/screen.txt"
[ "$(wc -l < "$work/screen.txt")" = 25 ] || fail "the screen printed is not 25 lines" "$work/screen.txt"
for f in GANTREX.EXE KELV.EXE TESSELOR.EXE TOLVIAN.RES README FINDORAX.EXE TZ.EXE BROLK.DBA PONDRE.EXE RECIPES/SALADS; do
  [ -f "$drive_c/KELV/$f" ] || fail "C:\\KELV\\$f is missing"
done
grep -qF 'C:\KELV' "$drive_c/AUTOEXEC.BAT" || fail "AUTOEXEC.BAT has no C:\\KELV" "$drive_c/AUTOEXEC.BAT"
[ -f "$drive_c/AUTOEXEC.OLD" ] && [ -f "$drive_c/CONFIG.OLD" ] || fail "no .OLD backups"
[ -z "$(ls -A "$work/tmp")" ] || fail "drive Z: is left behind in TMPDIR"

# kelv on the machine just installed: the demo application's choices, typed when it asks.
cat > "$work/kelv.keys" <<'KEYS'
wait "Started with status 0"
1
wait "Press any key to return to Kelvo..."
x
wait "Started with status 1"
5
KEYS
status=0
(cd "$work" && run "$kelv_bin" --keys kelv.keys < /dev/null > "$work/kelv.txt" 2> "$work/err.txt") || status=$?
[ "$status" = 0 ] || fail "kelv from a key script ended with $status" "$work/kelv.txt" "$work/err.txt"

# A wait that never comes true: its line named, the screen on standard error, exit 3,
# within the wait's time.
printf 'wait "Welcome to Kelvo."\nEnter\n# the target is C:\nwait 2 "This text never shows"\nEnter\n' > "$work/never.keys"
status=0
start=$(date +%s)
(cd "$work" && run "$install_bin" --keys never.keys < /dev/null > "$work/out.txt" 2> "$work/err.txt") || status=$?
[ "$status" = 3 ] || fail "a wait that never comes true ended with $status, not 3" "$work/err.txt"
[ $(( $(date +%s) - start )) -le 3 ] || fail "the failing wait took longer than its two seconds"
grep -qxF 'kelvo-install: never.keys:4: the screen does not show "This text never shows", and the program waits for a key' \
  "$work/err.txt" || fail "the failing wait is not named" "$work/err.txt"
grep -qF 'insert the "Kelvo System Disk"' "$work/err.txt" || fail "the screen is not on standard error" "$work/err.txt"
[ ! -s "$work/out.txt" ] || fail "a stopped run printed its screen on standard output" "$work/out.txt"

# A script that ends while the program waits for a key, with no terminal to take over.
printf 'wait "Welcome to Kelvo."\n' > "$work/short.keys"
status=0
(cd "$work" && run "$install_bin" --keys short.keys < /dev/null > /dev/null 2> "$work/err.txt") || status=$?
[ "$status" = 3 ] && grep -qxF 'kelvo-install: short.keys:1: the script has ended, and the program waits for a key' \
  "$work/err.txt" || fail "an ended script gave status $status" "$work/err.txt"

# A broken line stops everything before it runs: nothing of C: is touched.
rm -rf "$drive_c"
printf 'wait "Welcome to Kelvo."\nEnter\nwait 0 "Kelvo System Disk"\n' > "$work/broken.keys"
status=0
got=$(cd "$work" && run "$install_bin" --keys broken.keys 2>&1 < /dev/null) || status=$?
[ "$status" = 2 ] && [ "$got" = "kelvo-install: broken.keys:3: wait 0: the seconds must be a whole number from 1 to 86400" ] ||
  fail "a broken script gave status $status: $got"
[ ! -e "$drive_c" ] || fail "a broken script let the machine start"
status=0
got=$(run "$install_bin" --keys "$work/none.keys" 2>&1 < /dev/null) || status=$?
[ "$status" = 2 ] && [ "$got" = "kelvo-install: cannot read the key script $work/none.keys: No such file or directory" ] ||
  fail "a missing script gave status $status: $got"

# The host options: help and version on standard output, status 0, the screen never taken.
run "$install_bin" --help < /dev/null > "$work/out.txt" 2> "$work/err.txt" || fail "--help failed"
head -1 "$work/out.txt" | grep -qx 'Usage: kelvo-install \[OPTION\]...' && grep -q -- '--keys FILE' "$work/out.txt" &&
  [ ! -s "$work/err.txt" ] || fail "--help printed no usage" "$work/out.txt" "$work/err.txt"
[ "$(run "$kelv_bin" --version < /dev/null)" = "kelv (Kelvo PC) 1.0.0" ] || fail "kelv --version is wrong"
status=0
run "$kelv_bin" --sideways < /dev/null > "$work/out.txt" 2> "$work/err.txt" || status=$?
[ "$status" = 2 ] && [ ! -s "$work/out.txt" ] &&
  [ "$(cat "$work/err.txt")" = "kelv: unknown option '--sideways' (try kelv --help)" ] ||
  fail "an unknown option gave status $status, or more than its one line" "$work/err.txt"

# --check-profile: the machine described, exit 0; a broken profile, its error and 2.
mkdir -p "$work/m/c" "$work/m/disk"
printf 'diskette A: disk write-protected\ndrive C: c free=5000\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\n' > "$work/m/pc.profile"
run "$install_bin" --profile "$work/m/pc.profile" --check-profile < /dev/null > "$work/out.txt" ||
  fail "--check-profile failed"
for line in "diskette A: $work/m/disk write-protected" "inserted A: 1" "drive C: $work/m/c free=5000" \
            'env COMSPEC=Z:\COMMAND.COM' 'builtin-drive Z:   # COMMAND.COM LHA.EXE in a folder made at start'; do
  grep -qxF -- "$line" "$work/out.txt" || fail "--check-profile lacks: $line" "$work/out.txt"
done
# A machine the installer fails on: warned of, status 6, the machine still printed.
printf 'diskette A: disk\ndrive C: c write-protected\n' > "$work/m/warn.profile"
status=0
run "$install_bin" --profile "$work/m/warn.profile" --check-profile < /dev/null > "$work/out.txt" 2> "$work/err.txt" ||
  status=$?
[ "$status" = 6 ] && grep -qxF "drive C: $work/m/c write-protected" "$work/out.txt" &&
  [ "$(grep -c '^kelvo-install: warning: ' "$work/err.txt")" = 3 ] &&
  grep -qF 'kelvo-install: warning: LHA.EXE is not along PATH (none given)' "$work/err.txt" ||
  fail "--check-profile of an unfit machine gave $status" "$work/out.txt" "$work/err.txt"
printf 'drive C: gone\n' > "$work/m/bad.profile"
status=0
got=$(run env KELVO_PC="$work/m/bad.profile" "$install_bin" --check-profile 2>&1 < /dev/null) || status=$?
[ "$status" = 2 ] && [ "$got" = "kelvo-install: $work/m/bad.profile:1: the folder $work/m/gone does not exist" ] ||
  fail "--check-profile of a broken profile gave $status: $got"

# A damaged DOS program where GANTREX.EXE belongs: the launcher's box, and one line that says what it is.
mkdir -p "$work/dos/c/KELV"
printf 'MZ\x90\x00\x03\x00\x00\x00\x04\x00' > "$work/dos/c/KELV/GANTREX.EXE"
printf 'drive C: c\nenv COMSPEC=Z:\\COMMAND.COM\n' > "$work/dos/pc.profile"
: > "$work/dos/none.keys"
status=0
run "$kelv_bin" --profile "$work/dos/pc.profile" --keys "$work/dos/none.keys" < /dev/null > "$work/out.txt" \
  2> "$work/err.txt" || status=$?
[ "$status" = 4 ] || fail "kelv with a DOS GANTREX.EXE ended with $status" "$work/err.txt"
grep -qF "Kelvo could not be found or is corrupted." "$work/out.txt" || fail "no box for a DOS program" "$work/out.txt"
[ "$(grep -c 'cannot be loaded' "$work/err.txt")" = 1 ] &&
  grep -qxF "kelv: C:\\KELV\\GANTREX.EXE cannot be loaded: its .EXE header is damaged" "$work/err.txt" ||
  fail "the DOS program is not named once below the screen" "$work/err.txt"
echo "unattended runs: ok"
