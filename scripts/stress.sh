#!/usr/bin/env bash
# The long stress run: 2,000 saves per process (8 on PostgreSQL, 4 on SQLite), 8 processes on the
# money of 50 waybills, 100 kills mid-action, on SQLite and a throw-away PostgreSQL server; 20 stops
# of a server of its own under 4 saving clients; 20 kills and 20 switchovers of the primary of a
# Patroni cluster of its own (scripts/test-ha.sh) under 4 clients saving and collecting.
# Builds what it needs first. Extra arguments go to karvel-stress (e.g. --only kill).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KARVEL_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup.sh"
if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then "$ROOT/scripts/build.sh"; fi
cmake --build "$BUILD" -j2 --target karvel-stress
if [ -z "${KARVEL_TEST_PG:-}" ]; then
    export KARVEL_TEST_PG="$("$ROOT/scripts/test-pg.sh" start)"
    trap '"$ROOT/scripts/test-pg.sh" stop' EXIT
fi
export KARVEL_REQUIRE_PG=1
"$BUILD/tests/bin/karvel-stress" --saves 2000 --sqlite-procs 4 --pg-procs 8 --waybills 50 --money-procs 8 --kills 100 --outages 20 \
    --ha-kills 20 --ha-switchovers 20 --ha-script "$ROOT/scripts/test-ha.sh" "$@"
