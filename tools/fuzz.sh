#!/bin/bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour
# sanitizers) in their own build folder and runs them.
#
#   tools/fuzz.sh TARGET SECONDS   run one target (fuzz/fuzz_TARGET.cpp) for
#                                  SECONDS
#   tools/fuzz.sh all SECONDS      run every target in turn, SECONDS each
#   tools/fuzz.sh list             name the targets
#
# Each target starts from its seeds in fuzz/corpus/TARGET; what it finds
# on the way (new coverage) goes to the build folder's corpus/TARGET, so the
# kept seeds stay small. A fault stops the run with the sanitizer's or the
# check's report, and the input is saved as build-fuzz/artifacts/TARGET/crash-*;
# run the target on that file alone to see it again:
#   build-fuzz/fuzz/fuzz_TARGET build-fuzz/artifacts/TARGET/crash-...
# Environment: FPRZ_FUZZ_BUILD_DIR (default build-fuzz), CXX (default
# clang++-14), FUZZ_ARGS (more libFuzzer options).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${FPRZ_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
# Every fuzz/fuzz_NAME.cpp is a target.
TARGETS=()
for f in "$ROOT"/fuzz/fuzz_*.cpp; do
  name="${f##*/fuzz_}"
  TARGETS+=("${name%.cpp}")
done

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 2; }

[ $# -ge 1 ] || usage
if [ "$1" = list ]; then
  printf '%s\n' "${TARGETS[@]}"
  exit 0
fi
[ $# -eq 2 ] || usage
WHICH="$1"
SECONDS_EACH="$2"
[[ "$SECONDS_EACH" =~ ^[0-9]+$ ]] || usage

if [ "$WHICH" = all ]; then
  RUN=("${TARGETS[@]}")
else
  [[ " ${TARGETS[*]} " == *" $WHICH "* ]] || { echo "unknown target: $WHICH (tools/fuzz.sh list)" >&2; exit 2; }
  RUN=("$WHICH")
fi

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="${CXX:-clang++-14}" -DFPRZ_BUILD_FUZZ=ON -DFPRZ_BUILD_TESTS=OFF -DFPRZ_BUILD_BENCH=OFF
fi
cmake --build "$BUILD" --target $(printf 'fuzz_%s ' "${RUN[@]}")

# Stack traces for the undefined-behaviour reports too; no window is ever shown.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export QT_QPA_PLATFORM=offscreen

status=0
for t in "${RUN[@]}"; do
  corpus="$BUILD/corpus/$t"
  artifacts="$BUILD/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$t for ${SECONDS_EACH}s"
  # shellcheck disable=SC2086
  if ! "$BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" ${FUZZ_ARGS:-} "$corpus" "$ROOT/fuzz/corpus/$t"; then
    echo "== fuzz_$t found a fault; the input is in $artifacts" >&2
    status=1
  fi
done
exit $status
