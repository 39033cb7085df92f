#!/bin/bash
# Builds the manual with its pictures: builds what the demo folder and the
# tour need, then takes the pictures (tools/manual-pictures.sh) into the
# build folder's manual/images, where the program and the package find them.
# The pictures are never committed: packaging/manual holds the pages only.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${FPRZ_BUILD_DIR:-$ROOT/build}"

bash "$ROOT/tools/install-deps.sh"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)" --target fprz_manual_pictures
