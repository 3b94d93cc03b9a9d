#!/usr/bin/env bash
# The installer's floors, bottom up: every include points to its own folder or a floor
# below it. config/ and dirload/ stand side by side and do not include each other.
set -euo pipefail
top=${1:?usage: layering_check.sh SOURCE_DIR}
floor_of() {
  case "$1" in
    install/facts/*) echo 0 ;;
    install/screen/*) echo 1 ;;
    install/flow/*) echo 2 ;;
    install/transfer/*) echo 3 ;;
    install/config/* | install/dirload/*) echo 4 ;;
    install/*/*) echo "unknown floor: $1" >&2; exit 1 ;;
    install/*) echo 5 ;;
  esac
}
cd "$top"
bad=0
while IFS= read -r file; do
  from=$(floor_of "$file")
  while IFS= read -r target; do
    to=$(floor_of "$target")
    if [ "$(dirname "$target")" != "$(dirname "$file")" ] && [ "$to" -ge "$from" ]; then
      echo "$file includes $target, which stands on floor $to, not below $from"
      bad=1
    fi
  done < <(sed -n 's/^#include "\(install\/[^"]*\)".*/\1/p' "$file")
done < <(find install -name '*.h' -o -name '*.cpp' | sort)
exit $bad
