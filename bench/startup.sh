#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up until the main window is ready for input (info dialog closed by a key at once, record
# created, master data loaded), against a minimal Qt program that shows a dialog and then a main
# window. Both run under a private X server (xvfb-run) with a window manager, in turn, each start
# with a fresh state folder; startup-watcher times them from outside without polling. Prints the
# medians and slowest in milliseconds.
#   startup.sh BUILD_DIR [PAIRS]
set -euo pipefail
build=$(realpath "$1")
pairs=${2:-15}
examples=$(realpath "$(dirname "$0")/../examples")
# xvfb-run gives a private X server on a free display and waits until it is ready; the window
# manager it lacks is started here.
if [[ -z ${SPRECHKLADDE_STARTUP_XVFB:-} ]]; then
    SPRECHKLADDE_STARTUP_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
        bash "$0" "$@"
fi
unset QT_QPA_PLATFORM
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null' EXIT
for _ in $(seq 100); do
    [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *"window id"* ]] && break
    sleep 0.05
done

state=$(mktemp -d)
trap 'kill $wm 2>/dev/null; rm -rf "$state"' EXIT
one() { # program
    rm -rf "$state"/*
    (cd "$examples" && XDG_STATE_HOME=$state/state XDG_DATA_HOME=$state/data \
        "$build/bench/startup-watcher" "$1")
}

program=() minimal=()
one "$build/src/sprechkladde" >/dev/null # the first start fills the disk cache
for _ in $(seq "$pairs"); do
    program+=("$(one "$build/src/sprechkladde")")
    minimal+=("$(one "$build/bench/minimal-dialog")")
done
stats() { sort -n | awk '{a[NR]=$1} END {printf "%s %s\n", a[int((NR + 1) / 2)], a[NR]}'; }
read -r p ps < <(printf '%s\n' "${program[@]}" | stats)
read -r m ms < <(printf '%s\n' "${minimal[@]}" | stats)
echo "startup_ms=$p startup_slowest_ms=$ps minimal_ms=$m minimal_slowest_ms=$ms pairs=$pairs"
