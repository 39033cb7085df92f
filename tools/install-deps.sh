#!/bin/bash
# Installs every Debian 12 package the project builds, runs or tests with.
# Idempotent: packages already present are left as they are.
set -euo pipefail
PACKAGES=(
  # build
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev
  # printing: Qt's print support, the system's printers through its CUPS plugin
  libqt6printsupport6 libcups2
  libsodium-dev libxcb1-dev libxcb-ewmh-dev
  # invoice database drivers
  libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc libsqlite3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev postgresql sqlite3
  # the print tests read their PDFs back (pdftotext, pdffonts, pdfinfo)
  poppler-utils
  xvfb xauth x11-utils
  # Chinese texts on screen and in screenshots; Qt's own Chinese button texts
  fonts-wqy-zenhei qt6-translations-l10n
  # the certification database: Firebird 3 embedded, its client library and isql-fb
  firebird3.0-server-core firebird3.0-utils firebird-dev libfbclient2
  # fuzzing (libFuzzer with sanitizers); the format check
  clang libclang-rt-14-dev clang-format
  # the program's icon (SVG); the Debian package and its checks
  qt6-svg-dev dpkg-dev file lintian desktop-file-utils appstream
  # the receiving program: PDF text and pictures, QR codes, zip containers
  # (OFD, zipped invoices); the tests draw QR codes with libqrencode
  libpoppler-qt6-dev libzxing-dev libzip-dev libqrencode-dev
  # the receiving program's mailbox (POP3/IMAP over TLS, MIME); the tests'
  # mail server and the certificates they make for it
  libcurl4-openssl-dev libgmime-3.0-dev dovecot-imapd dovecot-pop3d openssl ca-certificates
)
# The spreadsheet export drives a headless office through its UNO API; its
# recommends would pull in a whole desktop.
OFFICE_PACKAGES=(libreoffice-calc-nogui libreoffice-dev libreoffice-dev-common)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
missing=()
for p in "${OFFICE_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
