#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A throwaway PostgreSQL server for the tests, reachable only on a Unix socket in DIR/sock.
#   pg-server.sh init DIR     create the cluster (user postgres, trust, except the user
#                             "abgewiesen", whom it refuses)
#   pg-server.sh start DIR    start it and wait until it accepts connections
#   pg-server.sh stop DIR     stop it at once (fast shutdown)
# Exits 77 when the server programs are not installed. The server refuses to run as root, so
# as root it runs as the user postgres.
set -euo pipefail
action=$1
dir=$2

bindir=""
for d in /usr/lib/postgresql/*/bin; do
    [[ -x $d/initdb && -x $d/pg_ctl ]] && bindir=$d
done
if [[ -z $bindir ]]; then
    echo "PostgreSQL server programs (initdb, pg_ctl) not found: install the package postgresql" >&2
    exit 77
fi

as_owner() {
    if ((EUID == 0)); then
        (cd "$dir" && runuser -u postgres -- "$@")
    else
        (cd "$dir" && "$@")
    fi
}

case $action in
init)
    mkdir -p "$dir/data" "$dir/sock"
    chmod 755 "$dir"
    ((EUID == 0)) && chown postgres "$dir/data" "$dir/sock"
    as_owner "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --no-locale \
        --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir/sock'
port = 5432
fsync = off
max_connections = 50
CONF
    printf 'local all abgewiesen reject\nlocal all all trust\n' >"$dir/data/pg_hba.conf"
    ;;
start)
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/sock/server.log" -w -t 60 start >/dev/null ||
        { cat "$dir/sock/server.log" >&2; exit 1; }
    ;;
stop)
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
    ;;
*)
    echo "usage: $0 init|start|stop DIR" >&2
    exit 2
    ;;
esac
