#!/usr/bin/env bash
# Sets up, builds and runs every test: SQLite and a throw-away PostgreSQL server.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
BUILD="${KARVEL_BUILD_DIR:-$ROOT/build}"

export KARVEL_TEST_PG="$("$ROOT/scripts/test-pg.sh" start)"
trap '"$ROOT/scripts/test-pg.sh" stop' EXIT
export KARVEL_REQUIRE_PG=1
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD" --output-on-failure -j2 "$@"
# The Debian package: built, validated, unpacked and started on a fresh user folder.
"$ROOT/scripts/package.sh"
