#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts Sprechkladde on a working copy of the sample
# master data in build/run/, so that nothing it saves lands in the checkout.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
require_packages
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "No display: run.sh starts a desktop program and needs an X11 or Wayland session." >&2
    exit 1
fi
configure "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPRECHKLADDE_TESTS=OFF -DSPRECHKLADDE_BENCH=OFF
cmake --build "$ROOT/build" --target sprechkladde
# Only missing files are copied: changes made to the copies stay from run to run.
mkdir -p "$ROOT/build/run"
for sample in "$ROOT"/examples/*.txt; do
    [[ -e $ROOT/build/run/${sample##*/} ]] || cp "$sample" "$ROOT/build/run/"
done
cd "$ROOT/build/run"
exec "$ROOT/build/src/sprechkladde"
