#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program in windows on a private X server with a window manager, as an operator's
# desktop shows them: in-x-session.sh PROGRAM [ARGS...]. The display number comes from Xvfb
# itself, so parallel runs never collide. Exits 77 (skipped) when Xvfb or openbox is missing.
set -euo pipefail
for tool in Xvfb openbox xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool not found: install the packages xvfb, openbox and x11-utils" >&2
        exit 77
    fi
done
folder=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$folder"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
pids+=($!)
# Xvfb writes the number, then a newline, once it takes clients; each wait is bounded.
for _ in $(seq 1200); do
    [[ $(wc -l <"$folder/display") -ge 1 ]] && break
    kill -0 "${pids[0]}" 2>/dev/null || { cat "$folder/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
[[ $(wc -l <"$folder/display") -ge 1 ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$folder/display")"

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    { echo "openbox did not take over the display" >&2; exit 1; }

QT_QPA_PLATFORM=xcb "$@"
