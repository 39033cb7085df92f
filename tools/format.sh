#!/bin/bash
# Formats every C++ source of the repository with .clang-format; with
# --check it changes nothing and fails when a file is not formatted.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
FORMAT="${CLANG_FORMAT:-clang-format}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h'; }
else
  list() { find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0; }
fi
if [ "${1:-}" = "--check" ]; then
  list | xargs -0 "$FORMAT" --dry-run --Werror
else
  list | xargs -0 "$FORMAT" -i
fi
