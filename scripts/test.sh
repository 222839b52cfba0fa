#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything with warnings as errors, and runs every test.
# Pass -DSPRECHKLADDE_SANITIZE=ON and a folder name as BUILD_DIR for a sanitizer run.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
require_packages "$TEST_PROFILE"
generate_locales
dir=${BUILD_DIR:-$ROOT/build-test}
configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPRECHKLADDE_WERROR=ON "$@"
cmake --build "$dir"
cd "$dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
