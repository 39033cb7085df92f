#!/bin/bash
# Builds the Debian package fprz_<version>_<arch>.deb into build/ (or
# $FPRZ_BUILD_DIR) from the normal build, and checks it: the desktop entry
# (desktop-file-validate), the AppStream metadata (appstreamcli) and the
# whole package (lintian). Installs what it needs first.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${FPRZ_BUILD_DIR:-$ROOT/build}"

bash "$ROOT/tools/install-deps.sh"
if [ -f "$BUILD/CMakeCache.txt" ]; then
  # keep the build folder's own configuration (test ports and the like)
  cmake --build "$BUILD" -j"$(nproc)"
else
  bash "$ROOT/tools/build.sh"
fi

cd "$BUILD"
rm -f fprz_*.deb
cpack -G DEB
DEB="$(ls fprz_*.deb)"
echo "Package: $BUILD/$DEB"

CHECK="$(mktemp -d)"
trap 'rm -rf "$CHECK"' EXIT
dpkg-deb -x "$DEB" "$CHECK"
desktop-file-validate "$CHECK"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$CHECK"/usr/share/metainfo/*.metainfo.xml
# Errors fail the script; warnings are printed for the reader.
lintian --fail-on error --info "$DEB"
echo "Checked: desktop entry, AppStream metadata, lintian"
