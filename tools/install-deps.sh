#!/bin/bash
# Installs every Debian 12 package the project builds, runs or tests with.
# Idempotent: packages already present are left as they are.
set -euo pipefail
PACKAGES=(
  # build
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-base-dev-tools
  libsodium-dev libxcb1-dev libxcb-ewmh-dev
  # invoice database drivers
  libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev postgresql sqlite3
  xvfb xauth x11-utils
  # Chinese texts on screen and in screenshots
  fonts-wqy-zenhei
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
