#!/usr/bin/env bash
# Builds the benchmarks, runs them and prints the scale targets with the measured figures.
#   bench/run-benchmarks.sh [BUILD_DIR]      (default: build-bench, Release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
[[ -f $build/build.ninja ]] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPRECHKLADDE_TESTS=OFF >/dev/null
cmake --build "$build" --target sprechkladde sprechkladde-bench minimal-dialog >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export LC_NUMERIC=C QT_QPA_PLATFORM=offscreen
export XDG_STATE_HOME=$out/state

bench=$build/bench/sprechkladde-bench
run() { # name filter [extra options]
    local name=$1 filter=$2
    shift 2
    "$bench" --benchmark_filter="$filter" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_out="$out/$name.json" \
        --benchmark_out_format=json "$@" >/dev/null 2>&1
}
run window 'BM_(RadioLogEntry|VehicleMove|MasterDataLoad)/'
run protocol 'BM_(ProtocolBuildAndSave|WriteSameBytes)/'
run store 'BM_RadioEntryRecorded/'
"$bench" --benchmark_filter='BM_WindowPeakMemory' --benchmark_out="$out/memory.json" \
    --benchmark_out_format=json >/dev/null 2>&1
startup=$(bash "$root/bench/startup.sh" "$build" 15)

python3 - "$out" "$startup" <<'PY'
import json, os, re, sys
out, startup = sys.argv[1], dict(kv.split("=") for kv in sys.argv[2].split())
med = {}
for name in ("window", "protocol", "store", "memory"):
    for b in json.load(open(os.path.join(out, name + ".json")))["benchmarks"]:
        key = re.sub(r"/(min_time|iterations|real_time)[^/]*", "", b.get("run_name", b["name"]))
        if b.get("aggregate_name", "median") != "median":
            continue
        unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        med[key] = (b["real_time"] * unit, b)

def ms(key): return med[key][0]
def fmt(v): return f"{v:.3f} ms" if v < 1 else f"{v:.1f} ms"
def growth(stem, sizes=(1000, 10000, 100000)):
    return ", ".join(f"{s:,}: {fmt(ms(f'{stem}/{s}'))}" for s in sizes)

rows = []
e0, e100 = ms("BM_RadioLogEntry/0"), ms("BM_RadioLogEntry/100000")
rows.append(("one radio log entry (ub checked), 100,000 rows", "≤ 0.1 ms and ≤ 2 × empty log",
             f"{fmt(e100)}, {e100 / e0:.2f} × empty ({fmt(e0)})", e100 <= 0.1 and e100 <= 2 * e0,
             growth("BM_RadioLogEntry")))
v = ms("BM_VehicleMove/1000")
rows.append(("vehicle to the operation and back, 1,000 each", "≤ 1 ms", fmt(v), v <= 1,
             ", ".join(f"{s:,}: {fmt(ms(f'BM_VehicleMove/{s}'))}" for s in (10, 100, 1000))))
m = ms("BM_MasterDataLoad/100000")
rows.append(("master data load, 100,000 events + 4 × 1,000", "≤ 300 ms", fmt(m), m <= 300,
             growth("BM_MasterDataLoad")))
p, w = ms("BM_ProtocolBuildAndSave/100000"), ms("BM_WriteSameBytes/100000")
rows.append(("protocol build + save, 100,000 rows", "≤ 500 ms and ≤ 10 × plain write",
             f"{fmt(p)}, {p / w:.1f} × write ({fmt(w)})", p <= 500 and p <= 10 * w,
             growth("BM_ProtocolBuildAndSave")))
mem = med["BM_WindowPeakMemory/100000"][1]["VmHWM_MiB"]
rows.append(("peak memory, 100,000 rows logged, protocol built", "< 150 MB",
             f"{mem * 1.048576:.0f} MB", mem * 1.048576 < 150, "-"))
s, q = float(startup["startup_ms"]), float(startup["minimal_ms"])
rows.append(("start-up until the info dialog is on screen", "≤ 1.5 × minimal Qt dialog",
             f"{s:.0f} ms, {s / q:.2f} × minimal ({q:.0f} ms)", s <= 1.5 * q, "-"))
r = ms("BM_RadioEntryRecorded/100000")
rows.append(("radio log entry recorded durably (incl. sync), 100,000 rows", "≤ 5 ms", fmt(r),
             r <= 5, growth("BM_RadioEntryRecorded")))

print("| What | Target | Measured (median) | Met | Growth (1,000 / 10,000 / 100,000) |")
print("|---|---|---|---|---|")
for what, target, got, ok, grow in rows:
    print(f"| {what} | {target} | {got} | {'yes' if ok else 'NO'} | {grow} |")
PY
