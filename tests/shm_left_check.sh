#!/usr/bin/env bash
# The test suite's last check: no shared memory object /dev/shm/kelvo-UID-* that a
# PC of this suite made (one newer than the stamp its first step left) is still there
# with nobody holding it. An object a running PC holds is locked, and so passed over.
#   shm_left_check.sh start STAMP    the suite begins: the stamp
#   shm_left_check.sh check STAMP    the suite has ended: what is left
set -euo pipefail
step=$1 stamp=$2
if [ "$step" = start ]; then
  touch "$stamp"
  exit 0
fi
left=()
for object in /dev/shm/kelvo-"$(id -u)"-*; do
  [ -f "$object" ] && [ "$object" -nt "$stamp" ] || continue
  flock -n -E 99 "$object" true 2>/dev/null || continue  # held: a running PC's
  left+=("$object")
done
if [ ${#left[@]} -gt 0 ]; then
  echo "the test suite left shared memory objects behind: ${left[*]}" >&2
  exit 1
fi
echo "no shared memory object left behind"
