#!/usr/bin/env bash
# Sets up, builds and runs every test: SQLite and a throw-away PostgreSQL server; then the
# sanitizer build, the package and the fuzz targets.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
BUILD="${KARVEL_BUILD_DIR:-$ROOT/build}"

export KARVEL_TEST_PG="$("$ROOT/scripts/test-pg.sh" start)"
trap '"$ROOT/scripts/test-pg.sh" stop; "$ROOT/scripts/test-pg-tls.sh" stop' EXIT
# A second server that takes only TLS connections, for the tests of encrypted connections.
export KARVEL_TEST_PG_TLS="$("$ROOT/scripts/test-pg-tls.sh" start)"
export KARVEL_TEST_PG_TLS_DIR="${KARVEL_PG_TLS_DIR:-/tmp/karvel-test-pg-tls}"
export KARVEL_REQUIRE_PG=1
export QT_QPA_PLATFORM=offscreen
# A crashing test would wait for gdb to print its stack, which can hang: report the crash and go on.
export QTEST_DISABLE_STACK_DUMP=1
ctest --test-dir "$BUILD" --output-on-failure -j2 "$@"
# The same tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer; the
# multi-process stress runs (minutes of waiting on servers killed and switched) only ran above.
"$ROOT/scripts/test-sanitizers.sh" -LE stress "$@"
# The Debian package: built, validated, unpacked and started on a fresh user folder.
"$ROOT/scripts/package.sh"
# The libFuzzer targets, 30 seconds each (scripts/fuzz.sh <seconds> for longer runs).
"$ROOT/scripts/fuzz.sh" 30
