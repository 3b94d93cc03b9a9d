#!/usr/bin/env bash
# cmake --install into a fresh prefix, the prefix then moved elsewhere: the installed
# commands run from there with nothing of the build tree (the default machine's
# diskettes come from PREFIX/share/kelvo), the manual pages read, and an application
# builds against the installed hand-off client. Then the Debian package: its
# dependencies, and its files unpacked into a scratch root install Kelvo.
set -euo pipefail
cmake_bin=$1
build=$(realpath "$2")
readme=$(realpath "$3")
app_flags=${4:-}  # the build's sanitizers, which its library needs
cpack_bin=${5:-cpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; shift; for f in "$@"; do echo "--- $f:"; cat "$f"; done; exit 1; }

# As the README says: stripped.
"$cmake_bin" --install "$build" --prefix "$work/prefix" --strip > "$work/install.log" ||
  fail "cmake --install failed" "$work/install.log"
mv "$work/prefix" "$work/moved"
p=$work/moved
for program in kelvo-install kelv kelvo-dos; do
  file -b "$p/bin/$program" | grep -q ', stripped' || fail "cmake --install --strip left $program unstripped"
done
for f in bin/kelvo-install bin/kelv bin/kelvo-dos share/man/man1/kelvo-install.1.gz share/man/man1/kelv.1.gz \
         share/man/man1/kelvo-dos.1.gz share/man/man5/kelvo-pc.5.gz share/doc/kelvo/copyright share/doc/kelvo/changelog.gz \
         include/kelv/handoff.h lib/libkelv_handoff.a share/kelvo/diskettes/install/INSTALL.EXE \
         share/kelvo/diskettes/system/GANTREX.LZH share/kelvo/diskettes/support2/TEST/PHONE.TXT; do
  [ -e "$p/$f" ] || fail "PREFIX/$f is not installed"
done
[ ! -e "$p/bin/install" ] || fail "a command named install is installed"
for page in man1/kelvo-install.1.gz man1/kelv.1.gz man1/kelvo-dos.1.gz man5/kelvo-pc.5.gz; do
  warnings=$(man -l -Tutf8 "$p/share/man/$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

# The installed default machine, for a user of our own, with no terminal.
run() { env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/tmp" "$@"; }
mkdir -p "$work/home" "$work/tmp"
[ "$(run "$p/bin/kelvo-install" --version)" = "kelvo-install (Kelvo PC) 1.0.0" ] || fail "the installed --version is wrong"
run "$p/bin/kelvo-install" --check-profile > "$work/machine.txt"
grep -qxF "diskette A: $p/share/kelvo/diskettes/install label=\"Install Disk\"" "$work/machine.txt" ||
  fail "the installed default machine does not take its diskettes from the prefix" "$work/machine.txt"
! grep -qF "$build" "$work/machine.txt" || fail "the installed machine names the build tree" "$work/machine.txt"
awk '/This script, `install.keys`/ { found = 1 } found && /^```$/ { if (inside) exit; inside = 1; next }
     inside { print }' "$readme" > "$work/install.keys"
status=0
(cd "$work" && run "$p/bin/kelvo-install" --keys install.keys < /dev/null > "$work/screen.txt" 2> "$work/err.txt") ||
  status=$?
[ "$status" = 0 ] && grep -qF "Congratulations!" "$work/screen.txt" ||
  fail "the installed kelvo-install ended with $status" "$work/screen.txt" "$work/err.txt"
[ -f "$work/home/.local/share/kelvo/drive_c/KELV/GANTREX.EXE" ] || fail "no GANTREX.EXE on the installed machine"
printf 'wait "Started with status 0"\n5\n' > "$work/kelv.keys"
status=0
(cd "$work" && run "$p/bin/kelv" --keys kelv.keys < /dev/null > /dev/null 2> "$work/err.txt") || status=$?
[ "$status" = 0 ] || fail "the installed kelv ended with $status" "$work/err.txt"

# An application on the installed client.
cat > "$work/app.cpp" <<'CPP'
#include <kelv/handoff.h>
#include <cstdio>
int main() {
  auto tail = kelv::handoff::parse_tail("00000100002C:\\KELV\\");
  std::printf("%s\n", tail ? "parsed" : "refused");
}
CPP
# shellcheck disable=SC2086
g++ -std=c++20 $app_flags -I"$p/include" "$work/app.cpp" -L"$p/lib" -lkelv_handoff -lrt -o "$work/app" 2> "$work/cc.txt" ||
  fail "an application does not build on the installed client" "$work/cc.txt"
"$work/app" > /dev/null || fail "the application on the installed client does not run"

# The Debian package, unpacked into a scratch root (dpkg -i needs root, the tests do not).
"$cpack_bin" -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" > "$work/cpack.log" 2>&1 ||
  fail "cpack -G DEB failed" "$work/cpack.log"
deb=$(ls "$work"/pkg/kelvo_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libncursesw6 libvterm0 liblhasa0 libstdc++6; do
  grep -qw "$lib" <<< "$depends" || fail "the package does not depend on $lib: $depends"
done
# lintian finds no error in it (its warnings about the sample diskettes' #! scripts
# without an execute bit stand: the PC makes them executable when it starts them).
command -v lintian > /dev/null || fail "lintian is missing (scripts/setup installs it)"
lintian --fail-on error "$deb" > "$work/lintian.txt" 2>&1 || fail "lintian reports errors in the package" "$work/lintian.txt"
dpkg-deb -x "$deb" "$work/root"
rm -rf "$work/home" && mkdir -p "$work/home"
status=0
(cd "$work" && run "$work/root/usr/bin/kelvo-install" --keys install.keys < /dev/null > "$work/screen.txt" \
  2> "$work/err.txt") || status=$?
[ "$status" = 0 ] && grep -qF "Congratulations!" "$work/screen.txt" ||
  fail "the packaged kelvo-install ended with $status" "$work/screen.txt" "$work/err.txt"
[ -f "$work/home/.local/share/kelvo/drive_c/KELV/GANTREX.EXE" ] || fail "no GANTREX.EXE from the packaged diskettes"
echo "installed copy and package: ok"
