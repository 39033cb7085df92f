#!/bin/bash
# Installs what is needed, builds, and runs every test. Ends with CTest's summary.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ROOT/tools/install-deps.sh"
bash "$ROOT/tools/build.sh"
BUILD="${FPRZ_BUILD_DIR:-$ROOT/build}"
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)"
