#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program in an X session of its own: Xvfb with the openbox window manager, as an
# operator's desktop has them.
#   x-session.sh PROGRAM [ARGS...]
# Exits with 77 (ctest's skip code here) when Xvfb or openbox is not installed. xvfb-run is not
# used: it picks a display number by trying, which parallel tests race for, and starts no window
# manager; Xvfb's -displayfd hands out a free number.
set -uo pipefail
for tool in Xvfb openbox xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (packages xvfb, openbox, x11-utils): skipped"
        exit 77
    fi
done
dir=$(mktemp -d)
x_pid= wm_pid=
cleanup() {
    [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null
    [[ -n $x_pid ]] && kill "$x_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
x_pid=$!
for _ in $(seq 1 300); do
    [[ -s $dir/display ]] && break
    sleep 0.05
done
if [[ ! -s $dir/display ]]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
fi
export DISPLAY=:$(head -n1 "$dir/display")
openbox --sm-disable >/dev/null 2>"$dir/openbox.log" &
wm_pid=$!
# openbox announces itself on the root window once it manages the screen.
for _ in $(seq 1 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "openbox did not take over the display:" >&2
    cat "$dir/openbox.log" >&2
    exit 1
fi
export QT_QPA_PLATFORM=xcb
"$@"
