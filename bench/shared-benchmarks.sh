#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The shared operation's figures: starts a PostgreSQL server of its own on loopback TCP
# (durable commits, password from a private PGPASSFILE), runs sprechkladde-shared-bench with
# seat and window processes of its own and prints a table: figure, target, measured, met; the
# run goes into doc/Performance.md (record-figures.sh).
#   bench/shared-benchmarks.sh [BUILD_DIR [FILTER]]   (default: build-bench, Release; all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
filter=${2:-.}
load_start=$(cut -d' ' -f1 /proc/loadavg)
[[ -f $build/build.ninja ]] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPRECHKLADDE_TESTS=OFF \
        -DSPRECHKLADDE_WERROR=ON >/dev/null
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
# The test cluster skips fsync; figures are taken with commits that reach the disk. The commit
# stamps tell when the server committed each message.
cat >>"$work/pg/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
fsync = on
track_commit_timestamp = on
CONF
echo "host all all 127.0.0.1/32 scram-sha-256" >>"$work/pg/data/pg_hba.conf"
bash "$server" start "$work/pg"

password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
psql -q -h "$work/pg/sock" -p "$port" -U postgres -d postgres \
    -v password="$password" <<<"ALTER USER postgres PASSWORD :'password';" >/dev/null
export PGPASSFILE=$work/pgpass
# Any port: the seats behind the benchmark's proxies reach the same server. Every login of this
# server (the owner and the seats' roles the benchmark makes as the README says) has the same
# password.
(umask 077 && echo "127.0.0.1:*:*:*:$password" >"$PGPASSFILE")
export SPRECHKLADDE_BENCH_SERVER="host=127.0.0.1 port=$port"

# A compile job for the figures taken beside compiling: one file of the program, over and over.
# SPRECHKLADDE_BENCH_JOBS says how many run (default: one per core).
compile=$(ninja -C "$build" -t commands sprechkladde_ui | grep -m1 -- '-c [^ ]*/src/ui/Unit1.cpp' |
    sed -E 's/ -MD -MT [^ ]+ -MF [^ ]+//; s/ -o [^ ]+/ -o \/dev\/null/')
[[ -n $compile ]] || { echo "no compile command for src/ui/Unit1.cpp in $build" >&2; exit 1; }
echo "cd '$build' && $compile" >"$work/compile.sh"
export SPRECHKLADDE_BENCH_COMPILE="bash $work/compile.sh"

export LC_NUMERIC=C XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
started=$(date '+%Y-%m-%d %H:%M') load_before=$(cut -d' ' -f1-3 /proc/loadavg)
"$build/bench/sprechkladde-shared-bench" --benchmark_filter="$filter" --benchmark_out="$work/shared.json" \
    --benchmark_out_format=json >"$work/console.txt" 2>&1 || { cat "$work/console.txt" >&2; exit 1; }
echo "$started, $(nproc) cores, load average $load_before at the start and" \
    "$(cut -d' ' -f1-3 /proc/loadavg) at the end (1, 5, 15 minutes)"
echo
# What the seats said on the way (a server found away, ...), for a look afterwards.
cp "$work/console.txt" "$build/shared-benchmarks.log"

python3 - "$work/shared.json" >"$work/table.md" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
for name, b in runs.items():
    if b.get("error_occurred"):
        sys.exit(f"{name}: {b.get('error_message')}")
def fmt(v): return f"{v:.2f} ms" if v < 10 else f"{v:.0f} ms"
def med(b, p=""): return f"median {fmt(b[p + 'median_ms'])}, slowest {fmt(b[p + 'slowest_ms'])}"
def load(b): return f"{b['load_start']:.1f}–{b['load_end']:.1f}"
yes = lambda ok: "yes" if ok else "NO"
print("| Figure | Target | Measured | Met | Load |")
print("|---|---|---|---|---|")
def row(figure, target, measured, ok, b): print(f"| {figure} | {target} | {measured} | {yes(ok)} | {load(b)} |")

e = runs.get("BM_SharedEntry/200/iterations:1/manual_time")
if e:
    row(f"entry at one of three seats until committed on the server ({e['samples']:.0f} entries, "
        "one after the other)", "median ≤ 10 ms", med(e, "commit_"), e["commit_median_ms"] <= 10, e)
    row("entry at one of three seats until shown at both others", "median ≤ 200 ms",
        med(e, "shown_"), e["shown_median_ms"] <= 200, e)
    row("server commit (its stamp, track_commit_timestamp) → row shown at each of the two other "
        "seats, no delay, one entry after the other", "median ≤ 30 ms", med(e, "from_commit_"),
        e["from_commit_median_ms"] <= 30, e)

def seats(b):
    n = b["rows"]
    ok = (b["server_rows"] == n and b["numbers_ok"] == 1 and b["every_message_once"] == 1
          and b["same_everywhere"] == 1 and b["timed_every_message"] == 1)
    checked = (f"{n:.0f} rows at every seat, {b['server_rows']:.0f} on the server, numbers "
               f"{'1..%d in order' % n if b['numbers_ok'] else 'WRONG'}, each message "
               f"{'once' if b['every_message_once'] else 'NOT once'}, "
               f"{'the same log' if b['same_everywhere'] else 'DIFFERENT logs'} at all seats")
    return ok, checked

t = runs.get("BM_SharedSeats/3/1000/0/0/iterations:1/manual_time")
if t:
    ok, checked = seats(t)
    row("three seats enter 1,000 messages each at full speed, until a seat holds all 3,000 "
        f"({t['messages_per_s']:.0f} messages/s); checked: {checked}",
        "3,000 rows, 1..3000 once each, the same everywhere",
        f"median {fmt(t['seat_median_ms'])}, slowest {fmt(t['seat_slowest_ms'])}", ok, t)

for each, delay, jobs, rate, shown in ((200, 0, 0, 300, 100), (200, 0, 1, 300, 100),
                                      (50, 20, 0, 50, 300)):
    b = runs.get(f"BM_SharedSeats/10/{each}/{delay}/{jobs}/iterations:1/manual_time")
    if not b:
        continue
    ok, checked = seats(b)
    how = ("no delay" if delay == 0 else
           f"{delay} ms added each way by a delay line on loopback TCP")
    if jobs:
        how += f", {b['compile_jobs']:.0f} compile jobs running beside"
    away = (f"; the seats told the operator {b['notices']:.0f} times that the server was away "
            f"and went on alone meanwhile" if b["notices"] else "")
    row(f"ten seats enter {each} messages each at full speed, {how} (round trip of a statement "
        f"{b['round_trip_ms']:.2f} ms): messages committed on the server per second, from the "
        f"start to the last commit; checked: {checked}{away}",
        f"≥ {rate} messages/s",
        f"{b['committed_per_s']:.0f} messages/s; each message from entry to commit "
        f"{med(b, 'commit_')}; every seat held all rows after {b['seat_slowest_ms'] / 1000:.1f} s",
        b["committed_per_s"] >= rate and ok, b)
    row(f"ten seats, {how}: each message from its entry until shown at all nine other seats",
        f"median ≤ {shown} ms", med(b, "shown_"), b["shown_median_ms"] <= shown and ok, b)
    if delay == 0:
        row(f"ten seats, {how}: server commit (its stamp) → row shown at each other seat",
            "median ≤ 30 ms", med(b, "from_commit_"), b["from_commit_median_ms"] <= 30 and ok, b)

for durable in (1, 0):
    a = runs.get(f"BM_SharedAppendProof/500/{durable}/iterations:1/manual_time")
    if not a:
        continue
    how = ("commits durable, as at a seat" if durable else
           "commits not waiting for the disk (synchronous_commit off), so that only the work shows")
    row(f"one append of a radio message at a seat's session, round trip: with the seat's proof "
        f"(made at the seat, checked by the server with pgcrypto) against the same append without "
        f"it, {a['rounds']:.0f} of each in turn; {how}", "≤ 1.05 ×",
        f"{a['ratio']:.3f} × (with {med(a, 'proven_')}; without {med(a, 'unproven_')})",
        a["ratio"] <= 1.05, a)

w = runs.get("BM_SharedWindowStall/5/iterations:1/manual_time")
if w:
    row(f"window (shared, durable record): a key pressed in „Einsatzort“ 20 ms after a message "
        f"was entered with the server stalled, until the field has painted it "
        f"({w['rounds']:.0f} rounds; entering the message held the window "
        f"{med(w, 'entry_')}; the same with the server answering: {med(w, 'answered_key_')})",
        "each ≤ 50 ms", med(w, "key_"), w["key_slowest_ms"] <= 50, w)
    row("window: from entering a message with the server stalled until the status panel has "
        "painted „Nicht verbunden“", "each ≤ 10 s",
        f"median {w['noticed_median_ms'] / 1000:.2f} s, slowest "
        f"{w['noticed_slowest_ms'] / 1000:.2f} s", w["noticed_slowest_ms"] <= 10000, w)

j = runs.get("BM_SharedJoinWindow/100000/5/iterations:1/manual_time")
if j:
    row(f"window joins an operation of 100,000 messages (and its station list), a fresh process "
        f"per start ({j['starts']:.0f}), beside a single desk restoring its crash record of the "
        f"same commands (answering „&Ja“ at once), {j['starts']:.0f} starts of each in turn: from "
        f"making the window until the radio log has painted every row; the server filled "
        f"beforehand through shared::Database in {j['preload_s']:.1f} s",
        "median ≤ 1.5 s", f"{med(j)}; from launching the process {med(j, 'launch_')}",
        j["median_ms"] <= 1500, j)
    row("the same join against the single desk's restore, side by side (medians)",
        "≤ 2 × the single desk", f"{j['ratio']:.2f} × (single desk {med(j, 'restore_')})",
        j["ratio"] <= 2, j)

m = runs.get("BM_SharedSeatMemory/100000/3/iterations:1")
if m:
    window = f"; a window that joined peaked at {j['window_VmHWM_MiB']:.0f} MiB" if j else ""
    row(f"memory of a seat (no window, durable record) joined to the operation of 100,000 "
        f"messages against a single seat given the same commands through journal::LocalSink, "
        f"a process each, {m['rounds']:.0f} of each in turn, medians; the peak decides{window}",
        "≤ 1.5 × single seat",
        f"peak (VmHWM) {m['shared_VmHWM_MiB']:.0f} MiB against {m['single_VmHWM_MiB']:.0f} MiB "
        f"({m['peak_ratio']:.2f} ×); resident at the end (VmRSS) {m['shared_VmRSS_MiB']:.0f} MiB "
        f"against {m['single_VmRSS_MiB']:.0f} MiB ({m['resident_ratio']:.2f} ×)",
        m["peak_ratio"] <= 1.5, m)
PY
cat "$work/table.md"
# Only a run of every benchmark counts as a run of the table.
[[ $filter != . ]] ||
    bash "$root/bench/record-figures.sh" shared-benchmarks.sh "$work/table.md" "$load_start"
