#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The shared operation's figures: starts a PostgreSQL server of its own on loopback TCP
# (durable commits, password from a private PGPASSFILE), runs sprechkladde-shared-bench with
# three seat processes and prints a table: figure, target, median and slowest, met.
#   bench/shared-benchmarks.sh [BUILD_DIR [FILTER]]   (default: build-bench, Release; all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
filter=${2:-.}
[[ -f $build/build.ninja ]] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPRECHKLADDE_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target sprechkladde-shared-bench >/dev/null

server=$root/tests/shared/pg-server.sh
work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
    bash "$server" stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

bash "$server" init "$work/pg"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The test cluster skips fsync; figures are taken with commits that reach the disk.
cat >>"$work/pg/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
fsync = on
CONF
echo "host all all 127.0.0.1/32 scram-sha-256" >>"$work/pg/data/pg_hba.conf"
bash "$server" start "$work/pg"

password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
psql -q -h "$work/pg/sock" -p "$port" -U postgres -d postgres \
    -v password="$password" <<<"ALTER USER postgres PASSWORD :'password';" >/dev/null
export PGPASSFILE=$work/pgpass
(umask 077 && echo "127.0.0.1:$port:*:postgres:$password" >"$PGPASSFILE")
export SPRECHKLADDE_BENCH_SERVER="host=127.0.0.1 port=$port user=postgres"

export LC_NUMERIC=C XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
"$build/bench/sprechkladde-shared-bench" --benchmark_filter="$filter" --benchmark_out="$work/shared.json" \
    --benchmark_out_format=json >"$work/console.txt" 2>&1 || { cat "$work/console.txt" >&2; exit 1; }

python3 - "$work/shared.json" <<'PY'
import json, sys
runs = {b["run_name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
for name, b in runs.items():
    if b.get("error_occurred"):
        sys.exit(f"{name}: {b.get('error_message')}")
def fmt(v): return f"{v:.2f} ms" if v < 10 else f"{v:.0f} ms"
yes = lambda ok: "yes" if ok else "NO"
print("| Figure | Target | Measured median | Slowest | Met |")
print("|---|---|---|---|---|")
e, t = runs.get("BM_SharedEntry"), runs.get("BM_SharedThreeSeats")
if e:
  print(f"| entry at one of three seats until committed on the server ({e['samples']:.0f} entries) "
      f"| median ≤ 10 ms | {fmt(e['commit_median_ms'])} | {fmt(e['commit_slowest_ms'])} "
      f"| {yes(e['commit_median_ms'] <= 10)} |")
  print(f"| entry at one of three seats until shown at both others | median ≤ 200 ms "
      f"| {fmt(e['shown_median_ms'])} | {fmt(e['shown_slowest_ms'])} "
      f"| {yes(e['shown_median_ms'] <= 200)} |")
if t:
  ok = (t["rows"] == 3000 and t["server_rows"] == 3000 and t["numbers_ok"] == 1
      and t["every_message_once"] == 1 and t["same_everywhere"] == 1)
  checked = (f"{t['rows']:.0f} rows at every seat, {t['server_rows']:.0f} on the server, "
           f"numbers {'1..3000 in order' if t['numbers_ok'] else 'WRONG'}, "
           f"each message {'once' if t['every_message_once'] else 'NOT once'}, "
           f"{'the same log' if t['same_everywhere'] else 'DIFFERENT logs'} at all seats")
  print(f"| three seats enter 1,000 messages each at full speed, until a seat holds all 3,000 "
      f"({t['messages_per_s']:.0f} messages/s); checked: {checked} "
      f"| 3,000 rows, 1..3000 once each, the same everywhere "
      f"| {fmt(t['seat_median_ms'])} | {fmt(t['seat_slowest_ms'])} | {yes(ok)} |")
PY
