#!/usr/bin/env bash
# A throw-away PostgreSQL server on 127.0.0.1 for the tests.
#   scripts/test-pg.sh start   prints the KARVEL_TEST_PG connection string
#   scripts/test-pg.sh stop
#   scripts/test-pg.sh halt [fast|immediate]   stops the server and keeps its data (a server gone)
#   scripts/test-pg.sh resume                   starts it again on the kept data
# KARVEL_PG_DURABLE=1 keeps synchronous commits, so that an acknowledged commit survives "halt immediate".
# As root (CI) the server runs as the unprivileged user "postgres" (initdb refuses root).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
PGDIR="${KARVEL_PG_DIR:-/tmp/karvel-test-pg}"
PORT="${KARVEL_PG_PORT:-54329}"
BIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)"
if [ -z "$BIN" ]; then echo "PostgreSQL is not installed (run scripts/setup.sh)" >&2; exit 1; fi

as_pg() {
    if [ "$(id -u)" -eq 0 ]; then
        su postgres -s /bin/bash -c "$*"
    else
        bash -c "$*"
    fi
}

OPTIONS="-c listen_addresses=127.0.0.1 -p $PORT -k '$PGDIR' -c fsync=off -c full_page_writes=off -c max_connections=200"
if [ "${KARVEL_PG_DURABLE:-}" != 1 ]; then OPTIONS="$OPTIONS -c synchronous_commit=off"; fi
run_server() {
    as_pg "'$BIN/pg_ctl' -D '$PGDIR/data' -l '$PGDIR/server.log' -w -o \"$OPTIONS\" start" >/dev/null
}

case "${1:-}" in
start)
    if [ -f "$PGDIR/data/postmaster.pid" ] && as_pg "'$BIN/pg_ctl' -D '$PGDIR/data' status" >/dev/null 2>&1; then
        :
    else
        rm -rf "$PGDIR"
        mkdir -p "$PGDIR"
        if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$PGDIR"; fi
        PWFILE="$PGDIR/pw"
        as_pg "umask 077; echo karvel > '$PWFILE'"
        as_pg "'$BIN/initdb' -D '$PGDIR/data' -U karvel --pwfile='$PWFILE' -E UTF8 --locale=C.UTF-8 -A scram-sha-256" >"$PGDIR/initdb.log" 2>&1
        run_server
    fi
    echo "Provider=PostgreSQL;Password=karvel;User ID=karvel;Initial Catalog=postgres;Data Source=127.0.0.1,$PORT"
    ;;
stop)
    if [ -d "$PGDIR/data" ]; then
        as_pg "'$BIN/pg_ctl' -D '$PGDIR/data' -m fast stop" >/dev/null 2>&1 || true
    fi
    rm -rf "$PGDIR"
    ;;
halt)
    as_pg "'$BIN/pg_ctl' -D '$PGDIR/data' -m '${2:-fast}' -w stop" >/dev/null
    ;;
resume)
    run_server
    ;;
*)
    echo "usage: $0 start|stop|halt [fast|immediate]|resume" >&2
    exit 2
    ;;
esac
