#!/bin/bash
# Takes the manual's pictures again from the tour, so that the manual never
# shows an old window: builds, assembles a fresh demo program folder in the
# build folder, runs the tour there without a display and copies every
# picture the manual's pages name (images/<name>.png) into
# packaging/manual/images/. Pictures no page names are removed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${FPRZ_BUILD_DIR:-$ROOT/build}"
MANUAL="$ROOT/packaging/manual"

bash "$ROOT/tools/install-deps.sh"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Only what the demo folder and the tour need.
targets=(fprz fprz-demodb fprz-tour fprz-certstandin fakereceiver fprz-receive fprz-demo-einvoices fprz_manual)
if cmake --build "$BUILD" --target help | grep -q '^fprz_template:'; then
  targets+=(fprz_template)
fi
cmake --build "$BUILD" -j"$(nproc)" --target "${targets[@]}"

FOLDER="$BUILD/manual-tour"
rm -rf "$FOLDER"
bash "$ROOT/tools/demo-folder.sh" "$FOLDER"
QT_QPA_PLATFORM=offscreen "$BUILD/tools/tour/fprz-tour" "$FOLDER" "$FOLDER/tour"

mapfile -t wanted < <(grep -oh 'images/[^"]*\.png' "$MANUAL"/*.html | sort -u)
mkdir -p "$MANUAL/images"
for picture in "${wanted[@]}"; do
  taken="$FOLDER/tour/$(basename "$picture")"
  if [ ! -f "$taken" ]; then
    echo "manual.sh: the tour took no $(basename "$picture")" >&2
    exit 1
  fi
  install -m 644 "$taken" "$MANUAL/$picture"
done
for kept in "$MANUAL"/images/*.png; do
  printf '%s\n' "${wanted[@]}" | grep -qx "images/$(basename "$kept")" || rm -f "$kept"
done
echo "Pictures of the manual taken again: $MANUAL/images (${#wanted[@]})"
