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

# The database, settings and data link are made once; later runs keep
# whatever the program changed in them.
mkdir -p "$DEMO/database"
"$BUILD/tools/demodb/fprz-demodb" --folder "$DEMO"
# The program takes its folder from where its executable lies.
install -m 755 "$BUILD/fprz" "$DEMO/fprz"
# The export's workbook template, as the build converted it.
if [ -f "$BUILD/database/发票数据.xls" ]; then
  install -m 644 "$BUILD/database/发票数据.xls" "$DEMO/database/发票数据.xls"
fi
# A stand-in for the companion receiving program under the name the main
# window looks for: "发票接收(&G)" starts it (an executable file is run, not
# handed to a viewer), and a second click finds its window.
if [ -x "$BUILD/tools/fakereceiver/fakereceiver" ]; then
  install -m 755 "$BUILD/tools/fakereceiver/fakereceiver" "$DEMO/发票接收.exe"
  rm -f "$DEMO/fakereceiver"
fi

# A stand-in for the certification program where the demo settings look
# for it ("打开认证软件" starts it); it opens database/Kv_wsrz.gdb beside it.
if [ -x "$BUILD/tools/certstandin/fprz-certstandin" ]; then
  mkdir -p "$DEMO/Korvane"
  install -m 755 "$BUILD/tools/certstandin/fprz-certstandin" "$DEMO/Korvane/kv_wsrz.exe"
fi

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
