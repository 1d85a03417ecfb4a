#!/usr/bin/env bash
# Builds the tests once more with AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-asan (or $KARVEL_ASAN_BUILD_DIR) and runs them with CTest. Any finding fails its test.
# The database servers are those of the caller (scripts/run-tests.sh exports them).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KARVEL_ASAN_BUILD_DIR:-$ROOT/build-asan}"
GEN=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$BUILD/Makefile" ]; then GEN=(-G Ninja); fi
# -O1 keeps the run fast enough; -g1 gives file and line in the reports at a fraction of -g's cost.
cmake -S "$ROOT" -B "$BUILD" "${GEN[@]}" -DKARVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
if [ "${1:-}" != "--run-only" ]; then
    cmake --build "$BUILD" -j2
else
    shift
fi
SUPP="$ROOT/scripts/sanitizers"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$SUPP/ubsan.supp"
export QT_QPA_PLATFORM=offscreen
export QTEST_DISABLE_STACK_DUMP=1
ctest --test-dir "$BUILD" --output-on-failure -j2 "$@"
