#!/usr/bin/env bash
# The installed package at work on a clean system (run by scripts/package.sh as mmdebstrap's
# customize hook): $1 is a minimal Debian root holding the package and what its Depends pulled in,
# $2 a file holding the connection string of an empty scratch database on the test PostgreSQL
# server (a file, so that its password shows in no command line or log).
set -euo pipefail
R="$1"
CONN="$(cat "$2")"

in_root() {
    chroot "$R" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        QT_QPA_PLATFORM=offscreen "$@"
}

# Every program and the plugins Qt loads for them find their libraries.
missing="$(in_root sh -c 'ldd /usr/bin/karvel /usr/bin/karvel-db /usr/bin/karvel-report \
    /usr/lib/*/qt6/plugins/sqldrivers/libqsql*.so /usr/lib/*/qt6/plugins/platforms/libqxcb.so' | grep 'not found' || true)"
[ -z "$missing" ] || { echo "libraries missing in the clean root: $missing" >&2; exit 1; }
in_root karvel-db init --connection "$CONN" --admin-password 'pw' --no-phone-prefixes >/dev/null
in_root karvel-db check --connection "$CONN" >/dev/null
in_root karvel-db connect --connection "$CONN" >/dev/null
shown="$(in_root timeout 60 karvel --check-start)"
echo "clean root, client start: $shown"
case "$shown" in TAppLogin*) ;; *) echo "expected the login window on the PostgreSQL database" >&2; exit 1 ;; esac
test -f "$R/root/.local/share/Karvel/Report/SaleOrder.fr3" || { echo "templates not copied in the clean root" >&2; exit 1; }
echo "clean root ok"
