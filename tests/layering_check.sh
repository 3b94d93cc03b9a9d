#!/usr/bin/env bash
# The house's floors, bottom up: every include points to its own folder or a floor below it.
#
# The installer: facts < screen < flow < transfer < config, dirload, offers < the top;
# config/, dirload/ and offers/ stand side by side and do not include each other.
#
# The platform: the service interfaces (platform/*.h) at the bottom, then the console and
# the built-in programs, then the rooms of the PC by the parts of a PC, from what the host
# gives up to the machine put together. Rooms on one floor do not include each other.
set -euo pipefail
top=${1:?usage: layering_check.sh SOURCE_DIR}
floor_of() {
  case "$1" in
    install/facts/*) echo 20 ;;
    install/screen/*) echo 21 ;;
    install/flow/*) echo 22 ;;
    install/transfer/*) echo 23 ;;
    install/config/* | install/dirload/* | install/offers/*) echo 24 ;;
    install/*/*) echo "unknown floor: $1" >&2; return 1 ;;
    install/*) echo 25 ;;
    platform/pc/host/*) echo 11 ;;
    platform/pc/volume/* | platform/pc/screen/*) echo 12 ;;
    platform/pc/fat/*) echo 13 ;;
    platform/pc/drives/*) echo 14 ;;
    platform/pc/children/*) echo 15 ;;
    platform/pc/dos/*) echo 16 ;;
    platform/pc/bios/*) echo 17 ;;
    platform/pc/x86/*) echo 18 ;;
    platform/pc/machine/*) echo 19 ;;
    platform/console/* | platform/builtin/*) echo 10 ;;
    platform/*/*) echo "unknown floor: $1" >&2; return 1 ;;
    platform/*) echo 9 ;;
  esac
}
cd "$top"
bad=0
while IFS= read -r file; do
  from=$(floor_of "$file") || exit 1
  # An include is found however it is spaced: "#  include", "# include  <...>".
  while IFS= read -r target; do
    case "$target" in install/* | platform/*) ;; *) continue ;; esac
    to=$(floor_of "$target") || exit 1
    if [ "$(dirname "$target")" != "$(dirname "$file")" ] && [ "$to" -ge "$from" ]; then
      echo "$file includes $target, which stands on floor $to, not below $from"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]\([^">]*\)[">].*/\1/p' "$file")
  # The installer stands on the platform; the platform knows no program.
  if [ "${file%%/*}" = platform ] && grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](install|kelv)/' "$file"; then
    echo "$file includes a program"
    bad=1
  fi
done < <(find install platform -name '*.h' -o -name '*.cpp' | sort)
exit $bad
