#!/bin/bash
# tools/manual-pictures.sh BUILD OUT: takes the manual's pictures from the
# tour of a fresh demo folder and puts every picture the manual's pages name
# (images/<name>.png) into OUT. The build runs it when it builds the manual
# (nothing of it is committed). The demo folder lies at one place on every
# machine, /tmp/fprz-demo, so that the pictures show the demo's own paths
# (the certification program's, the database's), never a build folder's;
# concurrent builds take their turn at it.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "$1" && pwd)"
OUT="$2"
MANUAL="$ROOT/packaging/manual"
FOLDER="${FPRZ_MANUAL_DEMO:-/tmp/fprz-demo}"

exec 9>"$FOLDER.lock"
flock 9
rm -rf "$FOLDER"
FPRZ_BUILD_DIR="$BUILD" bash "$ROOT/tools/demo-folder.sh" "$FOLDER" >/dev/null
# A screen where the windows keep their written sizes.
QT_QPA_PLATFORM="offscreen:configfile=$ROOT/tools/tour/screen.json" \
  "$BUILD/tools/tour/fprz-tour" "$FOLDER" "$FOLDER/tour" >/dev/null

mapfile -t wanted < <(grep -oh 'images/[^"]*\.png' "$MANUAL"/*.html | sort -u)
rm -rf "$OUT"
mkdir -p "$OUT"
for picture in "${wanted[@]}"; do
  taken="$FOLDER/tour/$(basename "$picture")"
  if [ ! -f "$taken" ]; then
    echo "manual-pictures.sh: the tour took no $(basename "$picture")" >&2
    exit 1
  fi
  install -m 644 "$taken" "$OUT/$(basename "$picture")"
done
rm -rf "$FOLDER"
echo "Pictures of the manual: $OUT (${#wanted[@]})"
