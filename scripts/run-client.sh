#!/usr/bin/env bash
# Sets up, builds and starts the client. On first start it offers the embedded database.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
BUILD="${KARVEL_BUILD_DIR:-$ROOT/build}"
exec "$BUILD/bin/karvel" "$@"
