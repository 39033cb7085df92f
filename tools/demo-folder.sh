#!/bin/bash
# tools/demo-folder.sh FOLDER: assembles a demo program folder from the
# build: the program with its office and chart plugins, SysConfig.ini,
# DataConnect.udl, an SQLite invoice database with demo data, database/
# with the export's workbook template, the receiving program with a folder
# of e-invoices to import, and in Korvane/ the
# certification database with a stand-in certification program. The
# database, settings and data link are made once; later runs keep whatever
# the program changed in them.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${FPRZ_BUILD_DIR:-$ROOT/build}"
DEMO="$1"

mkdir -p "$DEMO/database"
"$BUILD/tools/demodb/fprz-demodb" --folder "$DEMO"
# The program takes its folder from where its executable lies: the folder
# holds SysConfig.ini.
install -m 755 "$BUILD/fprz" "$DEMO/fprz"
# The program's private libraries beside it, where a program outside the
# build folder looks first: the office plugin (the export) and the chart.
for plugin in libfprz_office.so libfprz_taxchart.so; do
  if [ -f "$BUILD/$plugin" ]; then
    install -m 644 "$BUILD/$plugin" "$DEMO/$plugin"
  fi
done
# The export's workbook template, as the build converted it.
if [ -f "$BUILD/database/发票数据.xls" ]; then
  install -m 644 "$BUILD/database/发票数据.xls" "$DEMO/database/发票数据.xls"
fi
# The manual, found beside the program as in the build folder (F1).
if [ -d "$BUILD/manual" ]; then
  rm -rf "$DEMO/manual"
  cp -r "$BUILD/manual" "$DEMO/manual"
fi
# The receiving program under the name the main window looks for:
# "发票接收(&G)" starts it (an executable file is run, not handed to a
# viewer), and a second click finds its window. Beside it, 电子发票/ holds
# made-up e-invoices of every format to import (made once).
if [ -x "$BUILD/fprz-receive" ]; then
  install -m 755 "$BUILD/fprz-receive" "$DEMO/发票接收.exe"
  if [ ! -d "$DEMO/电子发票" ] && [ -x "$BUILD/tools/demoeinvoices/fprz-demo-einvoices" ]; then
    "$BUILD/tools/demoeinvoices/fprz-demo-einvoices" "$DEMO/电子发票"
  fi
elif [ -x "$BUILD/tools/fakereceiver/fakereceiver" ]; then
  install -m 755 "$BUILD/tools/fakereceiver/fakereceiver" "$DEMO/发票接收.exe"
fi
rm -f "$DEMO/fakereceiver"
# A stand-in for the certification program where the demo settings look
# for it ("打开认证软件" starts it); it opens database/Kv_wsrz.gdb beside it.
if [ -x "$BUILD/tools/certstandin/fprz-certstandin" ]; then
  mkdir -p "$DEMO/Korvane"
  install -m 755 "$BUILD/tools/certstandin/fprz-certstandin" "$DEMO/Korvane/kv_wsrz.exe"
fi
