#!/usr/bin/env bash
# The real install and kelv binaries on broken machine profiles: each stops before the
# screen is taken (no terminal is needed to see it) with file, line and what is wrong,
# and exit status 2.
set -euo pipefail
install_bin=$(realpath "$1")
kelv_bin=$(dirname "$install_bin")/kelv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c"
: > "$work/plain"
failures=0
check() {  # program, profile text (printf format), expected stderr[, the profile to name]
  local program=$1 text=$2 expected=$3 profile=${4:-$work/pc.profile} status=0 got
  printf "$text" > "$work/pc.profile"
  got=$(cd "$work" && KELVO_PC="$profile" timeout 10 "$program" 2>&1 < /dev/null) || status=$?
  if [ "$status" != 2 ] || [ "$got" != "$expected" ]; then
    echo "profile: $text"; echo "  expected (status 2): $expected"; echo "  got (status $status): $got"
    failures=$((failures + 1))
  fi
}
p="$work/pc.profile"
check "$install_bin" 'display colour\r\nmemory-kb 99999999999999999999999  # much\r\n' \
  "kelvo-install: $p:2: memory-kb 99999999999999999999999 is out of range (64 to 1024)"
check "$install_bin" 'drive C: c\ndrive C: c\n' "kelvo-install: $p:2: drive C: is given twice (first on line 1)"
check "$install_bin" 'drive C: c\ndiskette A: gone\n' "kelvo-install: $p:2: the folder $work/gone does not exist"
check "$install_bin" 'drive C: plain\n' "kelvo-install: $p:1: the folder $work/plain is not a folder, nor a FAT image (it is too small to hold a boot sector)"
check "$install_bin" 'drive C: c\nstart Q:\\\n' "kelvo-install: $p:2: start is on drive Q:, which the profile does not give"
check "$kelv_bin" 'drive C: c sideways\n' \
  "kelv: $p:1: unknown option 'sideways' (write-protected, unreadable, free=BYTES, label=TEXT)"
check "$install_bin" 'diskette-drives 1\ndiskette A: c\ndiskette B: c\n' \
  "kelvo-install: $p:3: diskette B: is past the machine's diskette drives (diskette-drives 1)"
check "$install_bin" 'drive C: c\0/elsewhere\n' "kelvo-install: $p:1: the folder holds a NUL"
# A name carrying terminal controls (an OSC title, a raw CSI) is shown escaped.
check "$kelv_bin" 'drive C: c\ndiskette A: gone\033]2;PWNED\007\2332J\n' \
  "kelv: $p:2: the folder $work/gone\\x1B]2;PWNED\\x07\\x9B2J does not exist"
check "$install_bin" 'memory-kb 63\ndrive C: c\n' "kelvo-install: $p:1: memory-kb 63 is out of range (64 to 1024)"
check "$kelv_bin" 'memory-kb 1025\ndrive C: c\n' "kelv: $p:1: memory-kb 1025 is out of range (64 to 1024)"
# One image in two drives, unless both only read it; an image a read-only PC holds
# cannot be a writable drive (the shell's flock -s stands for that PC).
mkfs.fat -C "$work/a.img" 1440 > /dev/null
check "$install_bin" 'diskette A: a.img\ndrive C: c\ndrive D: a.img\n' \
  "kelvo-install: $p:3: the image $work/a.img is already drive A: (line 1)"
check "$kelv_bin" 'diskette A: a.img\ndiskette B: a.img write-protected\ndrive C: c\n' \
  "kelv: $p:2: the image $work/a.img is already drive A: (line 1)"
check "$install_bin" 'diskette A: a.img write-protected\ndiskette B: a.img write-protected\ndrive C: c\n' \
  "kelvo-install: the PC's screen needs a terminal on standard input and output (or a key script: --keys FILE)"
exec {reader}< "$work/a.img"
flock -s "$reader"
check "$kelv_bin" 'diskette A: a.img\ndrive C: c\n' \
  "kelv: $p:1: the image $work/a.img cannot be read: another program is using it"
check "$kelv_bin" 'diskette A: a.img write-protected\ndrive C: c\n' \
  "kelv: the PC's screen needs a terminal on standard input and output (or a key script: --keys FILE)"
exec {reader}<&-
# What is no profile file: each refused at once, before anything is read or waited for.
check "$install_bin" '' "kelvo-install: $p: gives no drive (a line such as 'drive C: FOLDER')"
check "$kelv_bin" '' "kelv: $work/c: is a folder, not a machine profile" "$work/c"
check "$install_bin" '' "kelvo-install: /dev/zero: is no regular file, not a machine profile" /dev/zero
mkfifo "$work/fifo"
check "$kelv_bin" '' "kelv: $work/fifo: is no regular file, not a machine profile" "$work/fifo"
head -c 1048577 /dev/zero | tr '\0' '#' > "$work/big.profile"
check "$install_bin" '' "kelvo-install: $work/big.profile: is larger than a machine profile may be (1048576 bytes)" \
  "$work/big.profile"
# An accepted profile gets as far as the terminal: a byte-order mark, 1 MiB exactly, the ends of each range.
check "$install_bin" '\xef\xbb\xbfdrive C: c\n' "kelvo-install: the PC's screen needs a terminal on standard input and output (or a key script: --keys FILE)"
{ printf 'drive C: c\n'; head -c $((1048576 - 11)) /dev/zero | tr '\0' '#'; } > "$work/big.profile"
check "$kelv_bin" '' "kelv: the PC's screen needs a terminal on standard input and output (or a key script: --keys FILE)" "$work/big.profile"
check "$install_bin" 'memory-kb 64\ndiskette-drives 1\ndrive C: c\n' \
  "kelvo-install: the PC's screen needs a terminal on standard input and output (or a key script: --keys FILE)"
check "$install_bin" 'memory-kb 1024\ndiskette-drives 2\ndiskette B: c\ndrive C: c\n' \
  "kelvo-install: the PC's screen needs a terminal on standard input and output (or a key script: --keys FILE)"
check "$install_bin" 'drive C: c   # fine\r\nenv COMSPEC=Z:\\COMMAND.COM   # fine too\r\n' \
  "kelvo-install: the PC's screen needs a terminal on standard input and output (or a key script: --keys FILE)"
# --check-profile prints a folder's name with its terminal controls escaped.
mkdir "$work/c$(printf '\033]2;PWNED\007')"
printf 'drive C: "c\033]2;PWNED\007"\n' > "$work/pc.profile"
got=$(cd "$work" && KELVO_PC="$work/pc.profile" "$install_bin" --check-profile 2>&1 < /dev/null | grep '^drive C:') || true
if [ "$got" != "drive C: $work/c\\x1B]2;PWNED\\x07" ]; then
  echo "--check-profile printed: $got" | od -c | head -5
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] && echo "profile errors: ok"
