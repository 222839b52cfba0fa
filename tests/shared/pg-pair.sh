#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A throwaway PostgreSQL primary with an asynchronous streaming standby for the tests, both on
# 127.0.0.1 (trust), in DIR/primary and DIR/standby.
#   pg-pair.sh init DIR          create both clusters on two free ports (the standby as a base
#                                backup of the primary)
#   pg-pair.sh start DIR         start them; waits until the standby streams from the primary
#   pg-pair.sh stop DIR          stop whatever of them still runs (fast shutdown)
#   pg-pair.sh cut DIR           the standby stops receiving WAL; waits until no WAL flows
#   pg-pair.sh kill-primary DIR  kill -9 the primary's postmaster and its processes, as a
#                                crashed machine leaves it
#   pg-pair.sh promote DIR       promote the standby; waits until it accepts writes
#   pg-pair.sh ports DIR         print "PRIMARY-PORT STANDBY-PORT"
# Exits 77 when the server programs are not installed. The server refuses to run as root, so
# as root it runs as the user postgres.
set -euo pipefail
action=${1:-}
dir=${2:-}
if [[ -z $action || -z $dir ]]; then
    echo "usage: $0 init|start|stop|cut|kill-primary|promote|ports DIR" >&2
    exit 2
fi

needed=(initdb pg_ctl postgres pg_basebackup psql)
bindir=""
candidates=(/usr/lib/postgresql/*/bin)
[[ -e /usr/local/bin/pg_ctl ]] && candidates+=("$(dirname "$(readlink -f /usr/local/bin/pg_ctl)")")
for d in "${candidates[@]}"; do
    complete=1
    for p in "${needed[@]}"; do
        [[ -x $d/$p ]] || complete=0
    done
    ((complete)) && bindir=$d
done
if [[ -z $bindir ]]; then
    echo "PostgreSQL server programs (${needed[*]}) not found: install the package postgresql" >&2
    exit 77
fi

as_owner() {
    if ((EUID == 0)); then
        (cd "$dir" && runuser -u postgres -- "$@")
    else
        (cd "$dir" && "$@")
    fi
}

port_of() {
    local ports
    read -r -a ports <"$dir/ports"
    [[ $1 == primary ]] && echo "${ports[0]}" || echo "${ports[1]}"
}

# One value from a node, or nothing when it does not answer.
query() {
    "$bindir/psql" -X -A -t -q -h 127.0.0.1 -p "$(port_of "$1")" -U postgres -d postgres \
        -c "$2" 2>/dev/null || true
}

# Waits until `query NODE SQL` prints EXPECTED; fails after 60 s.
await() {
    local node=$1 sql=$2 expected=$3 what=$4
    for ((i = 0; i < 600; i++)); do
        [[ $(query "$node" "$sql") == "$expected" ]] && return 0
        sleep 0.1
    done
    echo "$what: still not so after 60 s (the $node says: $(query "$node" "$sql"))" >&2
    return 1
}

# A port nobody has bound on any address: the kernel's own table of TCP sockets, in hex.
taken_ports() {
    cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk 'NR > 1 { split($2, a, ":"); print a[2] }'
}
free_port() {
    local taken port
    taken=$(taken_ports)
    for ((try = 0; try < 1000; try++)); do
        port=$((20000 + RANDOM % 40000))
        [[ " $* " == *" $port "* ]] && continue
        grep -qix "$(printf '%04X' "$port")" <<<"$taken" || { echo "$port"; return 0; }
    done
    echo "no free TCP port found" >&2
    return 1
}

postmaster_pid() {
    local file=$dir/$1/data/postmaster.pid
    [[ -f $file ]] && head -n 1 "$file"
}
running() {
    local pid
    pid=$(postmaster_pid "$1") || return 1
    [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null
}

start_node() {
    running "$1" && return 0
    as_owner "$bindir/pg_ctl" -D "$dir/$1/data" -l "$dir/$1/server.log" -w -t 60 start >/dev/null ||
        { cat "$dir/$1/server.log" >&2; exit 1; }
}

stop_node() {
    running "$1" || return 0
    as_owner "$bindir/pg_ctl" -D "$dir/$1/data" -m fast -w -t 60 stop >/dev/null
}

case $action in
init)
    mkdir -p "$dir/primary" "$dir/standby"
    chmod 755 "$dir" "$dir/primary" "$dir/standby"
    ((EUID == 0)) && chown postgres "$dir/primary" "$dir/standby"
    p1=$(free_port)
    p2=$(free_port "$p1")
    echo "$p1 $p2" >"$dir/ports"
    as_owner "$bindir/initdb" -D "$dir/primary/data" -U postgres -A trust -E UTF8 --no-locale \
        --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # No Unix socket: only the two TCP ports, as seats on other machines reach them.
    cat >>"$dir/primary/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $p1
unix_socket_directories = ''
fsync = off
max_connections = 50
wal_level = replica
max_wal_senders = 5
wal_keep_size = '256MB'
hot_standby = on
CONF
    printf 'host all all 127.0.0.1/32 trust\nhost replication all 127.0.0.1/32 trust\n' \
        >"$dir/primary/data/pg_hba.conf"
    start_node primary
    # -R writes standby.signal and primary_conninfo: the standby streams from the primary.
    as_owner "$bindir/pg_basebackup" -h 127.0.0.1 -p "$p1" -U postgres -D "$dir/standby/data" \
        -R -X stream -c fast --no-sync >"$dir/primary/basebackup.log" 2>&1 ||
        { cat "$dir/primary/basebackup.log" >&2; stop_node primary; exit 1; }
    echo "port = $p2" >>"$dir/standby/data/postgresql.conf"
    stop_node primary
    ;;
start)
    start_node primary
    start_node standby
    if [[ -f $dir/standby/data/standby.signal ]]; then
        await primary "SELECT count(*) FROM pg_stat_replication WHERE state = 'streaming'" 1 \
            "the standby streaming from the primary"
    fi
    ;;
stop)
    status=0
    stop_node standby || status=1
    stop_node primary || status=1
    exit $status
    ;;
cut)
    # Without a primary to stream from the standby's WAL receiver ends and is not started again.
    query standby "ALTER SYSTEM SET primary_conninfo = ''" >/dev/null
    [[ $(query standby "SELECT pg_reload_conf()") == t ]] ||
        { echo "the standby did not reload its settings" >&2; exit 1; }
    await standby "SELECT count(*) FROM pg_stat_wal_receiver" 0 "the standby's WAL receiver gone"
    await primary "SELECT count(*) FROM pg_stat_replication" 0 "the primary's WAL sender gone"
    ;;
kill-primary)
    pid=$(postmaster_pid primary) || { echo "the primary has no postmaster.pid" >&2; exit 1; }
    children=$(ps -o pid= --ppid "$pid" || true)
    kill -9 "$pid"
    # The backends would notice the lost postmaster by themselves, but a crashed machine takes
    # them down at the same moment, connections and all.
    for child in $children; do
        kill -9 "$child" 2>/dev/null || true
    done
    for ((i = 0; i < 600; i++)); do
        alive=0
        for p in $pid $children; do
            kill -0 "$p" 2>/dev/null && alive=1
        done
        ((alive)) || exit 0
        sleep 0.1
    done
    echo "the primary's processes are still there after 60 s" >&2
    exit 1
    ;;
promote)
    as_owner "$bindir/pg_ctl" -D "$dir/standby/data" -w -t 60 promote >/dev/null
    await standby "SELECT pg_is_in_recovery()" f "the standby out of recovery"
    # A transaction id is only handed out where writes are accepted.
    await standby "SELECT pg_current_xact_id() IS NOT NULL" t "the standby accepting writes"
    ;;
ports)
    cat "$dir/ports"
    ;;
*)
    echo "usage: $0 init|start|stop|cut|kill-primary|promote|ports DIR" >&2
    exit 2
    ;;
esac
