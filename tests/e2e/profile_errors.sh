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
check() {  # program, profile text (printf format), expected stderr
  local program=$1 text=$2 expected=$3 status=0 got
  printf "$text" > "$work/pc.profile"
  got=$(cd "$work" && KELVO_PC="$work/pc.profile" "$program" 2>&1 < /dev/null) || status=$?
  if [ "$status" != 2 ] || [ "$got" != "$expected" ]; then
    echo "profile: $text"; echo "  expected (status 2): $expected"; echo "  got (status $status): $got"
    failures=$((failures + 1))
  fi
}
p="$work/pc.profile"
check "$install_bin" 'display colour\r\nmemory-kb 99999999999999999999999  # much\r\n' \
  "install: $p:2: memory-kb 99999999999999999999999 is out of range (64 to 1024)"
check "$install_bin" 'drive C: c\ndrive C: c\n' "install: $p:2: drive C: is given twice (first on line 1)"
check "$install_bin" 'drive C: c\ndiskette A: gone\n' "install: $p:2: the folder $work/gone does not exist"
check "$install_bin" 'drive C: plain\n' "install: $p:1: the folder $work/plain is not a folder, nor a FAT image (it is too small to hold a boot sector)"
check "$install_bin" 'drive C: c\nstart Q:\\\n' "install: $p:2: start is on drive Q:, which the profile does not give"
check "$kelv_bin" 'drive C: c sideways\n' \
  "kelv: $p:1: unknown option 'sideways' (write-protected, unreadable, free=BYTES)"
# An accepted profile gets as far as the terminal.
check "$install_bin" 'drive C: c   # fine\r\nenv COMSPEC=Z:\\COMMAND.COM   # fine too\r\n' \
  "install: the PC's screen needs a terminal on standard input and output"
[ "$failures" = 0 ] && echo "profile errors: ok"
