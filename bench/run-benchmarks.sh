#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks, runs them and prints one table: every target, the measured median (and
# slowest where the target names it), whether it is met, and the growth over the sizes. The run
# goes into doc/Performance.md with its date, cores and load (record-figures.sh).
#   bench/run-benchmarks.sh [BUILD_DIR]      (default: build-bench, Release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
load_start=$(cut -d' ' -f1 /proc/loadavg)
[[ -f $build/build.ninja ]] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPRECHKLADDE_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target sprechkladde sprechkladde-bench minimal-dialog startup-watcher >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export LC_NUMERIC=C QT_QPA_PLATFORM=offscreen
export XDG_STATE_HOME=$out/state XDG_DATA_HOME=$out/data

bench=$build/bench/sprechkladde-bench
run() { # name filter: one process
    "$bench" --benchmark_filter="$1" --benchmark_out="$out/$2.json" \
        --benchmark_out_format=json >/dev/null 2>&1
}
in_turn() { # round a b: "a b" in odd rounds, "b a" in even ones
    if (($1 % 2)); then echo "$2 $3"; else echo "$3 $2"; fi
}
run 'BM_(RadioLogEntry|HeaderKeystroke)/' window
run 'BM_PrintPdf/' print
run 'BM_FindKeystroke/' find
run 'BM_FindReopen/' find-reopen
run 'BM_FindPlainQt/' find-plain
run 'BM_ReportMinute/' report
# Peak memory and first saves are the process's own: one process each.
run 'BM_PeakMemoryEntries/' memory-entries
run 'BM_PeakMemoryRestore/' memory-restore
run 'BM_MemoryPerRow/' memory-row
run 'BM_FindMemory/0/' memory-find-0
run 'BM_FindMemory/1/' memory-find-1
for i in 1 2 3 4 5; do
    run 'BM_ProtocolSaveFresh/100000' "save-100000-$i"
    run 'BM_ProtocolSaveFresh/10000' "save-10000-$i"
done
# A restore happens at start-up: a process per start, an empty one and a restoring one in turn.
export SPRECHKLADDE_BENCH_CRASHED=$out/crashed
mkdir -p "$SPRECHKLADDE_BENCH_CRASHED"
run 'BM_LeaveCrashRecord/' crash-record
for i in $(seq 1 11); do
    for k in $(in_turn "$i" 0 1); do
        run "BM_RestoreStartFresh/$k/" "restore-$k-$i"
    done
done
# The restore question against an empty start, and "&Ja" to every row: one process, starts in turn.
run 'BM_RestoreQuestion/' restore-question
# The master data load happens once, at start-up: a process per load, the sizes in turn.
for i in 1 2 3 4 5; do
    for file in 0 1; do
        for n in $(in_turn "$i" 100000 1000000); do
            run "BM_MasterDataLoadFresh/$file/$n/" "load-$file-$n-$i"
        done
        run "BM_MasterDataPlainQt/$file/1000000/" "plain-$file-$i"
    done
done
startup=$(bash "$root/bench/startup.sh" "$build" 15)

python3 - "$out" "$startup" >"$out/table.md" <<'PY'
import glob, json, os, re, statistics, sys
out, startup = sys.argv[1], dict(kv.split("=") for kv in sys.argv[2].split())
runs, failed = {}, {}
for path in glob.glob(os.path.join(out, "*.json")):
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        key = re.sub(r"/(min_time|iterations|repeats|real_time|manual_time)[^/]*", "", b["run_name"])
        runs.setdefault(key, []).append(b)
        # A benchmark whose own check failed measured nothing worth a figure.
        if b.get("error_occurred"):
            failed[key] = b.get("error_message", "")

used = set()  # the benchmarks the row being made reads
def c(key, counter):
    used.add(key)
    return runs[key][0][counter]
def times(key):
    used.add(key)
    return [b["real_time"] for b in runs[key]]  # manual times, in ms
def fmt(v): return f"{v:.2f} ms" if v < 10 else f"{v:.0f} ms"

rows = []
def row(what, target, got, ok, grow="-"):
    bad = sorted(k for k in used if k in failed)
    if bad:
        got += "; FAILED: " + ", ".join(f"{k} ({failed[k]})" for k in bad)
        ok = False
    used.clear()
    rows.append((what, target, got, ok, grow))

e = "BM_RadioLogEntry/100000"
m, s, z, r = c(e, "median_ms"), c(e, "slowest_ms"), c(e, "zero_median_ms"), c(e, "ratio")
row("radio log entry through the window: command, durable commit, events, repaint; 100,000 rows",
    "median ≤ 2 ms and ≤ 1.5 × at 0; slowest ≤ 50 ms",
    f"median {fmt(m)} ({r:.2f} × {fmt(z)} at 0, side by side), slowest {fmt(s)}; "
    f"repaint alone {fmt(c(e, 'repaint_median_ms'))}",
    m <= 2 and r <= 1.5 and s <= 50,
    ", ".join(f"{n:,}: {fmt(c(f'BM_RadioLogEntry/{n}', 'median_ms'))} "
              f"({c(f'BM_RadioLogEntry/{n}', 'ratio'):.2f} ×)" for n in (0, 1000, 10000, 100000)))
k = "BM_HeaderKeystroke"
row("one keystroke in eort, recorded", "median ≤ 1 ms, slowest ≤ 20 ms",
    f"median {fmt(c(k, 'median_ms'))}, slowest {fmt(c(k, 'slowest_ms'))}",
    c(k, "median_ms") <= 1 and c(k, "slowest_ms") <= 20)
restores, empties = times("BM_RestoreStartFresh/1"), times("BM_RestoreStartFresh/0")
rm, em = statistics.median(restores), statistics.median(empties)
row("restore of a 100,000-message record: start, record read, \"&Ja\", window showing every row",
    "≤ 1.5 s and ≤ 5 × an empty start",
    f"median {fmt(rm)}, slowest {fmt(max(restores))}; {rm / em:.2f} × empty start ({fmt(em)}); "
    f"a process per start, {len(restores)} of each in turn", rm <= 1500 and rm / em <= 5)
for n in (100000, 1000000):
    for think in (0, 1500):
        q = f"BM_RestoreQuestion/rows:{n}/think_ms:{think}"
        lq, ja = c(q, "question_later_median_ms"), c(q, "ja_to_rows_median_ms")
        row(f"restore of a {n:,}-message record, \"&Ja\" {'at once' if think == 0 else f'after {think} ms'}: "
            "the question against an empty start's main window (in turn), \"&Ja\" to every row shown",
            "question ≤ 0.5 s later; \"&Ja\" to rows ≤ 2 s",
            f"question {fmt(c(q, 'question_median_ms'))}, {fmt(lq)} later than the empty start "
            f"({fmt(c(q, 'empty_window_median_ms'))}), slowest {fmt(c(q, 'question_later_slowest_ms'))} later; "
            f"\"&Ja\" to rows median {fmt(ja)}, slowest {fmt(c(q, 'ja_to_rows_slowest_ms'))}",
            lq <= 500 and ja <= 2000)
pe, pr = c("BM_PeakMemoryEntries/100000", "VmHWM_MiB") * 1.048576, c("BM_PeakMemoryRestore/100000", "VmHWM_MiB") * 1.048576
row("peak memory: 100,000 rows of realistic texts recorded, protocol built", "< 150 MB", f"{pe:.0f} MB", pe < 150)
row("peak memory: restoring a record of 100,000 rows", "< 150 MB", f"{pr:.0f} MB", pr < 150)
b = c("BM_MemoryPerRow/1000000", "bytes_per_row")
row("memory per radio log row, 1,000,000 rows of realistic texts", "≤ 400 bytes", f"{b:.0f} bytes", b <= 400)
for arg, name in ((0, "fahrzeuge.txt"), (1, "ereignisse.txt")):
    big, small = times(f"BM_MasterDataLoadFresh/{arg}/1000000"), times(f"BM_MasterDataLoadFresh/{arg}/100000")
    gm, sm = statistics.median(big), statistics.median(small)
    pm = statistics.median(times(f"BM_MasterDataPlainQt/{arg}/1000000"))
    row(f"master data load at start-up, {name} of 1,000,000 lines, recorded, to the window",
        "≤ 3 s; 1M / 100k ≤ 12 ×; ≤ 1.5 × a plain Qt program reading and sorting the lines",
        f"median {fmt(gm)}, slowest {fmt(max(big))}; {gm / pm:.2f} × plain Qt ({fmt(pm)}); "
        f"a process per load, {len(big)} of each size in turn",
        gm <= 3000 and gm / sm <= 12 and gm <= 1.5 * pm,
        f"100,000: {fmt(sm)}, 1,000,000: {fmt(gm)} ({gm / sm:.1f} ×)")
sp, sq = float(startup["startup_ms"]), float(startup["minimal_ms"])
row(f"start-up to the main window ready for input (Xvfb + openbox, {startup['pairs']} pairs in turn)",
    "≤ 1.5 × minimal Qt dialog + main window",
    f"{sp:.0f} ms (slowest {float(startup['startup_slowest_ms']):.0f}), {sp / sq:.2f} × minimal ({sq:.0f} ms)",
    sp <= 1.5 * sq)
def saves(n): return times(f"BM_ProtocolSaveFresh/{n}")
s100, s10 = saves(100000), saves(10000)
row("protocol build + save, 100,000 rows, fresh process (5 processes)", "≤ 0.5 s",
    f"median {fmt(statistics.median(s100))}, slowest {fmt(max(s100))}", statistics.median(s100) <= 500,
    f"10,000: {fmt(statistics.median(s10))}, 100,000: {fmt(statistics.median(s100))}")
p1, p10 = statistics.median(times("BM_PrintPdf/1000")), statistics.median(times("BM_PrintPdf/10000"))
row("printing 10,000 rows to PDF (protocol built)", "≤ 3 s, linear in the rows",
    f"median {fmt(p10)}, slowest {fmt(max(times('BM_PrintPdf/10000')))}", p10 <= 3000 and p10 <= 12 * p1,
    f"1,000: {fmt(p1)}, 10,000: {fmt(p10)} ({p10 / p1:.1f} ×)")

f = "BM_FindKeystroke/100000"
row("one keystroke in the find bar through the window: search, count, repaint; 100,000 rows",
    "median ≤ 20 ms, slowest ≤ 100 ms",
    f"median {fmt(c(f, 'median_ms'))}, slowest {fmt(c(f, 'slowest_ms'))}; letters typed "
    f"{fmt(c(f, 'typed_median_ms'))}, deleted {fmt(c(f, 'deleted_median_ms'))}",
    c(f, "median_ms") <= 20 and c(f, "slowest_ms") <= 100,
    f"10,000: {fmt(c('BM_FindKeystroke/10000', 'median_ms'))}, 100,000: {fmt(c(f, 'median_ms'))}")
f, y = "BM_FindKeystroke/1000000", "BM_FindPlainQt/1000000"
row("one keystroke in the find bar through the window: search, count, repaint; 1,000,000 rows",
    "median ≤ 20 ms, slowest ≤ 100 ms",
    f"median {fmt(c(f, 'median_ms'))}, slowest {fmt(c(f, 'slowest_ms'))}; letters typed "
    f"{fmt(c(f, 'typed_median_ms'))}, deleted {fmt(c(f, 'deleted_median_ms'))}; a plain Qt scan "
    f"of the same cells per key, no window: median {fmt(c(y, 'median_ms'))}",
    c(f, "median_ms") <= 20 and c(f, "slowest_ms") <= 100)
o = "BM_FindReopen/1000000"
row("Esc, then Ctrl+F again on the same text, through the window; 1,000,000 rows",
    "median ≤ 20 ms, slowest ≤ 100 ms",
    f"median {fmt(c(o, 'median_ms'))}, slowest {fmt(c(o, 'slowest_ms'))}",
    c(o, "median_ms") <= 20 and c(o, "slowest_ms") <= 100)
m = "BM_ReportMinute/200/100000"
row("one minute's update of \"Letzte Meldung\" through the window, until the list has repainted; "
    "200 deployed vehicles, 100,000 rows", "median ≤ 2 ms",
    f"median {fmt(c(m, 'median_ms'))}, slowest {fmt(c(m, 'slowest_ms'))}", c(m, "median_ms") <= 2,
    f"no rows: {fmt(c('BM_ReportMinute/200/0', 'median_ms'))}, "
    f"20 vehicles: {fmt(c('BM_ReportMinute/20/100000', 'median_ms'))}")
h0, h1 = c("BM_FindMemory/0/100000", "VmHWM_MiB"), c("BM_FindMemory/1/100000", "VmHWM_MiB")
r0, r1 = c("BM_FindMemory/0/100000", "VmRSS_MiB"), c("BM_FindMemory/1/100000", "VmRSS_MiB")
row("memory of the window with 100,000 rows, find bar used against never opened", "≤ 5 % more",
    f"peak {h1 * 1.048576:.1f} MB against {h0 * 1.048576:.1f} MB (+{(h1 / h0 - 1) * 100:.1f} %), "
    f"resident {r1 * 1.048576:.1f} MB against {r0 * 1.048576:.1f} MB (+{(r1 / r0 - 1) * 100:.1f} %)",
    h1 <= 1.05 * h0 and r1 <= 1.05 * r0)

print("| What | Target | Measured | Met | Growth |")
print("|---|---|---|---|---|")
for what, target, got, ok, grow in rows:
    print(f"| {what} | {target} | {got} | {'yes' if ok else 'NO'} | {grow} |")
PY
cat "$out/table.md"
bash "$root/bench/record-figures.sh" run-benchmarks.sh "$out/table.md" "$load_start"
