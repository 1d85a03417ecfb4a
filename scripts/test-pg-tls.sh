#!/usr/bin/env bash
# A second throw-away PostgreSQL server that only takes TLS connections, with a self-signed
# certificate authority, for the tests of encrypted connections.
#   scripts/test-pg-tls.sh start   prints the KARVEL_TEST_PG_TLS connection string (without sslmode)
#   scripts/test-pg-tls.sh stop
# The folder (KARVEL_PG_TLS_DIR, default /tmp/karvel-test-pg-tls) holds ca.crt (the right root
# certificate) and wrong-ca.crt (another authority's).
set -euo pipefail
PGDIR="${KARVEL_PG_TLS_DIR:-/tmp/karvel-test-pg-tls}"
PORT="${KARVEL_PG_TLS_PORT:-54339}"
BIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)"
if [ -z "$BIN" ]; then echo "PostgreSQL is not installed (run scripts/setup.sh)" >&2; exit 1; fi

as_pg() {
    if [ "$(id -u)" -eq 0 ]; then
        su postgres -s /bin/bash -c "$*"
    else
        bash -c "$*"
    fi
}

certificates() {
    local d="$1"
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Karvel Test CA" \
        -keyout "$d/ca.key" -out "$d/ca.crt" >/dev/null 2>&1
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Some Other CA" \
        -keyout "$d/wrong-ca.key" -out "$d/wrong-ca.crt" >/dev/null 2>&1
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
        -keyout "$d/server.key" -out "$d/server.csr" >/dev/null 2>&1
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$d/san.ext"
    openssl x509 -req -in "$d/server.csr" -CA "$d/ca.crt" -CAkey "$d/ca.key" -CAcreateserial -days 3650 \
        -extfile "$d/san.ext" -out "$d/server.crt" >/dev/null 2>&1
    chmod 600 "$d/server.key"
}

case "${1:-}" in
start)
    if [ -f "$PGDIR/data/postmaster.pid" ] && as_pg "'$BIN/pg_ctl' -D '$PGDIR/data' status" >/dev/null 2>&1; then
        :
    else
        rm -rf "$PGDIR"
        mkdir -p "$PGDIR"
        certificates "$PGDIR"
        if [ "$(id -u)" -eq 0 ]; then chown -R postgres:postgres "$PGDIR"; fi
        chmod 755 "$PGDIR"
        chmod 644 "$PGDIR/ca.crt" "$PGDIR/wrong-ca.crt"
        as_pg "umask 077; echo karvel > '$PGDIR/pw'"
        as_pg "'$BIN/initdb' -D '$PGDIR/data' -U karvel --pwfile='$PGDIR/pw' -E UTF8 --locale=C.UTF-8 -A scram-sha-256" >"$PGDIR/initdb.log" 2>&1
        # Only encrypted connections over TCP are let in.
        as_pg "printf 'local all all scram-sha-256\nhostssl all all 127.0.0.1/32 scram-sha-256\nhostnossl all all 0.0.0.0/0 reject\n' > '$PGDIR/data/pg_hba.conf'"
        as_pg "'$BIN/pg_ctl' -D '$PGDIR/data' -l '$PGDIR/server.log' -w -o \"-c listen_addresses=127.0.0.1 -p $PORT -k '$PGDIR' -c ssl=on -c ssl_cert_file='$PGDIR/server.crt' -c ssl_key_file='$PGDIR/server.key' -c fsync=off\" start" >/dev/null
    fi
    echo "Provider=PostgreSQL;Password=karvel;User ID=karvel;Initial Catalog=postgres;Data Source=127.0.0.1,$PORT"
    ;;
stop)
    if [ -d "$PGDIR/data" ]; then
        as_pg "'$BIN/pg_ctl' -D '$PGDIR/data' -m fast stop" >/dev/null 2>&1 || true
    fi
    rm -rf "$PGDIR"
    ;;
*)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
