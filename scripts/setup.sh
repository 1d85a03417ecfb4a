#!/usr/bin/env bash
# Installs every Debian package Karvel needs to build, run and test. Safe to run again.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git mold
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc libqt6svg6
    qt6-qpa-plugins qt6-translations-l10n qt6-charts-dev libqt6opengl6-dev
    desktop-file-utils appstream lintian dpkg-dev file
    # scripts/package.sh installs the package into a clean Debian root
    mmdebstrap eatmydata gpg debian-archive-keyring uidmap
    postgresql postgresql-contrib openssl
    # scripts/test-ha.sh: a PostgreSQL cluster with failover (Patroni over etcd)
    patroni etcd-server etcd-client curl
    tdsodbc unixodbc-dev
    libpq-dev libsqlite3-dev libsodium-dev libphonenumber-dev libprotobuf-dev libicu-dev libboost-dev
    libxlsxwriter-dev libzint-dev zbar-tools libxxhash-dev
    # karvel-web: its HTTP library, its browser test, its benchmark
    libcpp-httplib-dev chromium chromium-driver python3-selenium wrk
    fonts-noto-cjk fonts-wqy-zenhei fonts-arphic-uming fonts-liberation fonts-crosextra-carlito fonts-crosextra-caladea
    xvfb xauth
    python3 python3-xlrd poppler-utils
    # the backup tests watch the syncs before "完成" system call by system call
    strace
    # the fuzz targets of scripts/fuzz.sh (libFuzzer comes with clang)
    clang libclang-rt-14-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
