#!/usr/bin/env bash
# Builds the Debian package (build/karvel_<version>_amd64.deb), validates it, unpacks it into a
# temporary root and starts the installed programs there on a fresh user folder; then installs it
# into a clean Debian root (mmdebstrap) and has it reach the test PostgreSQL server (KARVEL_TEST_PG).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KARVEL_BUILD_DIR:-$ROOT/build}"

cmake --build "$BUILD" -j2 --target karvel karvel-db karvel-report app_icons
(cd "$BUILD" && cpack -G DEB >/dev/null)
DEB="$(ls -t "$BUILD"/karvel_*_amd64.deb | head -n1)"
echo "package: $DEB"

desktop-file-validate "$ROOT/packaging/org.karvel.Karvel.desktop"
appstreamcli validate --no-net "$BUILD/packaging/org.karvel.Karvel.metainfo.xml"
lintian --fail-on error "$DEB"

T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
dpkg-deb -x "$DEB" "$T/root"
BIN="$T/root/usr/bin"
"$BIN/karvel-db" --help >/dev/null

# A fresh user: the application folder is the user's data folder.
export HOME="$T/home"
mkdir -p "$HOME"
unset KARVEL_HOME XDG_DATA_HOME XDG_CONFIG_HOME
export QT_QPA_PLATFORM=offscreen
first="$(timeout 60 "$BIN/karvel" --check-start)"
echo "first start: $first"
case "$first" in TConnForm*) ;; *) echo "expected the connection dialog" >&2; exit 1 ;; esac
APPDIR="$HOME/.local/share/Karvel"
test -f "$APPDIR/Report/SaleOrder.fr3" || { echo "templates not copied to $APPDIR/Report" >&2; exit 1; }

# A firm's edited template is never replaced by the installed one.
echo '<!-- edited -->' >> "$APPDIR/Report/SaleOrder.fr3"
rm "$APPDIR/Report/SongHuo.fr3"

CONN="Provider=SQLite;Data Source=data/KAVO.db"
"$BIN/karvel-db" init --connection "$CONN" --admin-password 'pw' --no-phone-prefixes >/dev/null
"$BIN/karvel-db" connect --connection "$CONN" >/dev/null
second="$(timeout 60 "$BIN/karvel" --check-start)"
echo "second start: $second"
case "$second" in TAppLogin*) ;; *) echo "expected the login window" >&2; exit 1 ;; esac
grep -q 'edited' "$APPDIR/Report/SaleOrder.fr3" || { echo "an edited template was replaced" >&2; exit 1; }
test -f "$APPDIR/Report/SongHuo.fr3" || { echo "a missing template was not copied again" >&2; exit 1; }
test -f "$APPDIR/data/KAVO.db" || { echo "database not in $APPDIR/data" >&2; exit 1; }
echo "package ok"

# The Depends on a clean system: a minimal Debian root made from Debian's packages with only what
# the package's Depends pull in (apt resolves them, Recommends left out), where the installed
# programs lay down and check a database on the test PostgreSQL server and the client logs on to it.
if [ -z "${KARVEL_TEST_PG:-}" ]; then
    echo "KARVEL_TEST_PG is not set (scripts/test-pg.sh start): the clean-root check is skipped" >&2
    exit 0
fi
field() { sed -n "s/.*$1=\([^;]*\).*/\1/p" <<<"$KARVEL_TEST_PG"; }
PGHOST="$(field 'Data Source' | cut -d, -f1)"
PGPORT="$(field 'Data Source' | cut -s -d, -f2)"
export PGHOST PGPORT="${PGPORT:-5432}" PGUSER="$(field 'User ID')" PGPASSWORD="$(field 'Password')"
SCRATCH="karvel_package_$$"
psql -X -q -d postgres -c "CREATE DATABASE $SCRATCH" >/dev/null
trap 'psql -X -q -d postgres -c "DROP DATABASE IF EXISTS $SCRATCH" >/dev/null || true; rm -rf "$T"' EXIT
(umask 077; sed "s/Initial Catalog=[^;]*/Initial Catalog=$SCRATCH/" <<<"$KARVEL_TEST_PG" >"$T/connection")
. /etc/os-release
start=$(date +%s)
mmdebstrap --variant=apt --quiet --aptopt='Acquire::Retries "5"' \
    --hook-dir=/usr/share/mmdebstrap/hooks/eatmydata \
    --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
    --include="$DEB" \
    --customize-hook="$(printf '%q ' "$ROOT/scripts/package-root-check.sh") \"\$1\" $(printf '%q' "$T/connection")" \
    "$VERSION_CODENAME" /dev/null
echo "clean root: $(( $(date +%s) - start )) s"
echo "package ok on a clean system"
