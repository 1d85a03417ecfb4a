#!/usr/bin/env bash
# A throw-away high-availability cluster on 127.0.0.1: etcd and two or three PostgreSQL nodes managed
# by Patroni, with synchronous replication, for the tests and for trying failover by hand.
#   scripts/test-ha.sh start [2|3]   starts it (two nodes unless told) and prints the client's connection string
#   scripts/test-ha.sh primary       prints the current primary as host:port
#   scripts/test-ha.sh kill-primary  SIGKILLs the primary's postmaster and its Patroni (the machine dies);
#                                    prints the node killed. A postmaster killed alone is restarted by its own
#                                    Patroni on the same node, which tests no failover.
#   scripts/test-ha.sh revive        starts Patroni again on every node whose Patroni is not running; an old
#                                    primary rejoins as a standby (pg_rewind)
#   scripts/test-ha.sh switchover    asks Patroni to hand the primary to a standby; prints the new primary
#   scripts/test-ha.sh wait-healthy [seconds]   waits for one primary and every node streaming
#   scripts/test-ha.sh status        the members, their roles, timelines and lag
#   scripts/test-ha.sh stop          stops everything and removes the folder
# KARVEL_HA_DIR (default /tmp/karvel-ha) holds everything; KARVEL_HA_PORT (default 25400, below the
# ports the system hands out for outgoing and throw-away servers, so none can be taken) is the first
# node's PostgreSQL port: node i listens on PORT+i-1, its Patroni REST API on PORT+10+i-1, etcd on
# PORT+20 (clients) and PORT+21 (peers). As root the servers run as the user "postgres".
set -euo pipefail
BASE="${KARVEL_HA_DIR:-/tmp/karvel-ha}"
PORT="${KARVEL_HA_PORT:-25400}"
ETCD_PORT=$((PORT + 20))
BIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)"
SCOPE=karvel

need() {
    for p in "$@"; do
        if ! command -v "$p" >/dev/null 2>&1; then
            echo "$p is not installed (run scripts/setup.sh)" >&2
            exit 1
        fi
    done
}

as_pg() {
    if [ "$(id -u)" -eq 0 ]; then
        su postgres -s /bin/bash -c "$*"
    else
        bash -c "$*"
    fi
}

nodes() { cat "$BASE/nodes" 2>/dev/null || echo 0; }
config() { echo "$BASE/node$1/patroni.yml"; }
ctl() { patronictl -c "$(config 1)" "$@"; }

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
    local seconds="$1"
    shift
    local end=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        if [ $SECONDS -ge $end ]; then return 1; fi
        sleep 0.3
    done
}

# The members as "name host:port role state lag" lines, from the Patroni REST API of any live node.
members() {
    local n json
    for n in $(seq 1 "$(nodes)"); do
        json="$(curl -sf --max-time 2 "http://127.0.0.1:$((PORT + 10 + n - 1))/cluster" 2>/dev/null)" || continue
        echo "$json" | python3 -c '
import json, sys
for m in json.load(sys.stdin).get("members", []):
    lag = m.get("lag", 0)
    print(m["name"], "%s:%s" % (m["host"], m["port"]), m["role"], m["state"], lag if lag != "" else 0)
' && return 0
    done
    return 1
}

# The leader whose own Patroni answers that it runs as primary: a dead node keeps its lock until the
# time-to-live runs out.
primary_address() {
    local name address
    read -r name address < <(members | awk '$3 == "leader" && $4 == "running" { print $1, $2; exit }') || return 1
    [ -n "$address" ] || return 1
    curl -sf --max-time 2 -o /dev/null "http://127.0.0.1:$((PORT + 10 + ${name#node} - 1))/primary" || return 1
    echo "$address"
}

healthy() {
    local want
    want="$(nodes)"
    local list
    list="$(members)" || return 1
    [ "$(echo "$list" | awk '$3 == "leader" && $4 == "running"' | wc -l)" -eq 1 ] || return 1
    [ "$(echo "$list" | awk '$3 != "leader" && ($4 == "streaming" || $4 == "running")' | wc -l)" -eq $((want - 1)) ] ||
        return 1
    # With a standby up, synchronous mode names one as the synchronous standby before writes are safe.
    echo "$list" | awk '$3 == "sync_standby"' | grep -q .
}

patroni_running() { [ -f "$BASE/node$1/patroni.pid" ] && kill -0 "$(cat "$BASE/node$1/patroni.pid")" 2>/dev/null; }

start_patroni() {
    local n="$1"
    if patroni_running "$n"; then return 0; fi
    as_pg "cd '$BASE/node$n' && { nohup patroni '$(config "$n")' >>'$BASE/node$n/patroni.log' 2>&1 & echo \$! > '$BASE/node$n/patroni.pid'; }"
}

write_config() {
    local n="$1" dir="$BASE/node$1"
    mkdir -p "$dir"
    cat >"$(config "$n")" <<EOF
scope: $SCOPE
namespace: /karvel-test/
name: node$n
log:
  level: WARNING
restapi:
  listen: 127.0.0.1:$((PORT + 10 + n - 1))
  connect_address: 127.0.0.1:$((PORT + 10 + n - 1))
etcd3:
  hosts: 127.0.0.1:$ETCD_PORT
bootstrap:
  dcs:
    # Short times for tests: a dead primary's lock expires after ttl seconds.
    ttl: 8
    loop_wait: 1
    retry_timeout: 3
    maximum_lag_on_failover: 1048576
    synchronous_mode: true
    postgresql:
      use_pg_rewind: true
      use_slots: true
      parameters:
        synchronous_commit: "on"
        wal_log_hints: "on"
        max_connections: 200
        max_wal_senders: 10
        max_replication_slots: 10
        wal_keep_size: 128MB
        hot_standby: "on"
  initdb:
    - encoding: UTF8
    - locale: C.UTF-8
    - auth-host: scram-sha-256
    - auth-local: trust
  pg_hba:
    - local all all trust
    - host replication replicator 127.0.0.1/32 scram-sha-256
    - host all all 127.0.0.1/32 scram-sha-256
postgresql:
  listen: 127.0.0.1:$((PORT + n - 1))
  connect_address: 127.0.0.1:$((PORT + n - 1))
  data_dir: $dir/data
  bin_dir: $BIN
  pgpass: $dir/pgpass
  authentication:
    superuser:
      username: karvel
      password: karvel
    replication:
      username: replicator
      password: replicator
    rewind:
      username: karvel
      password: karvel
  parameters:
    unix_socket_directories: $dir
    # A test cluster on one disk: the operating system keeps what a killed postmaster wrote.
    fsync: "off"
    full_page_writes: "on"
EOF
    chmod 600 "$(config "$n")"
}

case "${1:-}" in
start)
    need patroni patronictl etcd etcdctl curl python3
    if [ -z "$BIN" ]; then echo "PostgreSQL is not installed (run scripts/setup.sh)" >&2; exit 1; fi
    count="${2:-2}"
    if [ "$count" != 2 ] && [ "$count" != 3 ]; then echo "start takes 2 or 3 nodes" >&2; exit 2; fi
    if [ -f "$BASE/nodes" ] && primary_address >/dev/null 2>&1; then
        :
    else
        "$0" stop
        mkdir -p "$BASE"
        echo "$count" >"$BASE/nodes"
        for n in $(seq 1 "$count"); do write_config "$n"; done
        mkdir -p "$BASE/etcd"
        if [ "$(id -u)" -eq 0 ]; then chown -R postgres:postgres "$BASE"; fi
        as_pg "cd '$BASE' && { nohup etcd --name karvel-test --data-dir '$BASE/etcd/data' \
            --listen-client-urls http://127.0.0.1:$ETCD_PORT --advertise-client-urls http://127.0.0.1:$ETCD_PORT \
            --listen-peer-urls http://127.0.0.1:$((ETCD_PORT + 1)) \
            --initial-advertise-peer-urls http://127.0.0.1:$((ETCD_PORT + 1)) \
            --initial-cluster karvel-test=http://127.0.0.1:$((ETCD_PORT + 1)) \
            >'$BASE/etcd/etcd.log' 2>&1 & echo \$! > '$BASE/etcd/etcd.pid'; }"
        if ! wait_for 30 env ETCDCTL_API=3 etcdctl --endpoints "http://127.0.0.1:$ETCD_PORT" endpoint health; then
            echo "etcd did not start; the end of $BASE/etcd/etcd.log:" >&2
            tail -n 15 "$BASE/etcd/etcd.log" >&2 || true
            exit 1
        fi
        # The first node bootstraps alone, so that it is the one that runs initdb.
        start_patroni 1
        if ! wait_for 90 primary_address; then
            echo "the first node did not become primary; see $BASE/node1/patroni.log" >&2
            exit 1
        fi
        for n in $(seq 2 "$count"); do start_patroni "$n"; done
        if ! wait_for 120 healthy; then
            echo "the standbys did not join; see $BASE/node*/patroni.log" >&2
            members >&2 || true
            exit 1
        fi
    fi
    hosts=""
    for n in $(seq 1 "$(nodes)"); do hosts="$hosts${hosts:+;}127.0.0.1,$((PORT + n - 1))"; done
    echo "Provider=PostgreSQL;Password=karvel;User ID=karvel;Initial Catalog=postgres;Data Source=$hosts"
    ;;
primary)
    if ! wait_for "${2:-60}" primary_address; then echo "no primary" >&2; exit 1; fi
    primary_address
    ;;
kill-primary)
    address="$(primary_address)" || { echo "no primary" >&2; exit 1; }
    node="$(members | awk -v a="$address" '$2 == a { print $1; exit }')"
    dir="$BASE/$node"
    # The machine dies: Patroni first, so that it cannot restart the postmaster.
    kill -KILL "$(cat "$dir/patroni.pid")" 2>/dev/null || true
    kill -KILL "$(head -n1 "$dir/data/postmaster.pid")"
    echo "$address"
    ;;
revive)
    for n in $(seq 1 "$(nodes)"); do start_patroni "$n"; done
    ;;
switchover)
    old="$(primary_address)" || { echo "no primary" >&2; exit 1; }
    if ! wait_for 60 healthy; then echo "the cluster is not healthy; no switchover" >&2; exit 1; fi
    leader="$(members | awk '$3 == "leader" { print $1; exit }')"
    ctl switchover --force --master "$leader" "$SCOPE" >"$BASE/switchover.log" 2>&1 || {
        cat "$BASE/switchover.log" >&2
        exit 1
    }
    moved() { a="$(primary_address)" && [ "$a" != "$old" ]; }
    if ! wait_for 60 moved; then echo "the primary did not move" >&2; exit 1; fi
    primary_address
    ;;
wait-healthy)
    if ! wait_for "${2:-120}" healthy; then
        echo "the cluster is not healthy" >&2
        members >&2 || true
        exit 1
    fi
    ;;
status)
    members | awk 'BEGIN { print "node address role state lag" } { print }' | column -t
    ;;
stop)
    for pidfile in "$BASE"/node*/patroni.pid; do
        [ -f "$pidfile" ] && kill -TERM "$(cat "$pidfile")" 2>/dev/null || true
    done
    for n in $(seq 1 "$(nodes)"); do
        for _ in $(seq 1 100); do patroni_running "$n" || break; sleep 0.1; done
        patroni_running "$n" && kill -KILL "$(cat "$BASE/node$n/patroni.pid")" 2>/dev/null || true
        if [ -f "$BASE/node$n/data/postmaster.pid" ]; then
            as_pg "'$BIN/pg_ctl' -D '$BASE/node$n/data' -m immediate stop" >/dev/null 2>&1 || true
        fi
    done
    [ -f "$BASE/etcd/etcd.pid" ] && kill -TERM "$(cat "$BASE/etcd/etcd.pid")" 2>/dev/null || true
    sleep 0.3
    rm -rf "$BASE"
    ;;
*)
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
