#!/usr/bin/env bash
# Installs what is missing, builds, and starts Sprechkladde with the sample master data.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
configure "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPRECHKLADDE_TESTS=OFF -DSPRECHKLADDE_BENCH=OFF
cmake --build "$ROOT/build" --target sprechkladde
cd "$ROOT/examples"
exec "$ROOT/build/src/sprechkladde"
