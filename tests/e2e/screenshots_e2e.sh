#!/usr/bin/env bash
# The README's pictures are what scripts/screenshots makes now: the script runs its
# key scripts to the end on this build, and each picture equals the one in docs/.
set -euo pipefail
top=$1
build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$top/scripts/screenshots" "$build" "$out" > "$out/log" 2>&1 || { cat "$out/log"; echo "scripts/screenshots failed" >&2; exit 1; }
for picture in "$top"/docs/screens/*.svg; do
  name=$(basename "$picture")
  cmp -s "$picture" "$out/$name" || { echo "docs/screens/$name is not what the screens show now: run scripts/screenshots" >&2; exit 1; }
done
[ "$(ls "$out"/*.svg | wc -l)" = "$(ls "$top"/docs/screens/*.svg | wc -l)" ]
echo "the README's pictures are the screens of this build"
