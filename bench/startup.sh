#!/usr/bin/env bash
# Start-up until the info dialog is on screen, against a minimal Qt program showing one dialog.
# Runs both under a private Xvfb display, alternating, and prints the medians in milliseconds.
#   startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(realpath "$1")
runs=${2:-15}
examples=$(realpath "$(dirname "$0")/../examples")
for n in $(seq 150 199); do [[ -e /tmp/.X$n-lock ]] || break; done
Xvfb :$n -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
export DISPLAY=:$n
unset QT_QPA_PLATFORM
sleep 0.5

# Milliseconds from start until a window named "Info" is mapped.
time_to_info() {
    local start end pid
    start=$(date +%s%N)
    (cd "$examples" && exec "$@" >/dev/null 2>&1) &
    pid=$!
    local tries=0
    until timeout 1 xdotool search --onlyvisible --name "^Info$" >/dev/null 2>&1; do
        sleep 0.002
        ((++tries < 5000)) || { echo "no info dialog from $*" >&2; break; }
    done
    end=$(date +%s%N)
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

program=() minimal=()
for _ in $(seq "$runs"); do
    program+=("$(time_to_info "$build/src/sprechkladde")")
    minimal+=("$(time_to_info "$build/bench/minimal-dialog")")
done
p=$(printf '%s\n' "${program[@]}" | median)
m=$(printf '%s\n' "${minimal[@]}" | median)
echo "startup_ms=$p minimal_ms=$m ratio=$(awk "BEGIN {printf \"%.2f\", $p / $m}")"
