#!/bin/bash
# Installs what is needed, builds, assembles the demo program folder demo/
# (the program, SysConfig.ini, DataConnect.udl, an SQLite invoice database
# with demo data, database/ with the export's workbook template, the
# certification database and a stand-in certification program in Korvane/)
# and starts the program from it.
# Log in as admin with an empty password.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${FPRZ_BUILD_DIR:-$ROOT/build}"
DEMO="$ROOT/demo"

bash "$ROOT/tools/install-deps.sh"
bash "$ROOT/tools/build.sh"

bash "$ROOT/tools/demo-folder.sh" "$DEMO"

echo "Program folder: $DEMO"
echo "Login: admin, empty password"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display (DISPLAY is not set): running the scripted tour on the offscreen platform instead."
  QT_QPA_PLATFORM=offscreen "$BUILD/tools/tour/fprz-tour" "$DEMO" "$DEMO/tour"
  echo "Pictures of the windows: $DEMO/tour"
  exit 0
fi
cd "$DEMO"
exec ./fprz
