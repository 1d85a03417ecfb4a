#!/usr/bin/env bash
# Builds the Debian package (build/karvel_<version>_amd64.deb), validates it, unpacks it into a
# temporary root and starts the installed programs there on a fresh user folder.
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
