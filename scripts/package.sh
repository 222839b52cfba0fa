#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a copy of this checkout in build-deb/ (or BUILD_DIR), checks
# it with lintian and prints the package's path on the last line.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
PACKAGES+=(debhelper dpkg-dev lintian)
install_missing

# The package's version is the project's: the changelog must name the same.
version=$(sed -n 's/^project(Sprechkladde VERSION \([^ )]*\).*/\1/p' "$ROOT/CMakeLists.txt")
changelog=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
if [[ $changelog != "$version" && $changelog != "$version"+* ]]; then
    echo "debian/changelog names version $changelog, the project $version" >&2
    exit 1
fi

out=${BUILD_DIR:-$ROOT/build-deb}
rm -rf "$out"
mkdir -p "$out/sprechkladde"
# The build runs in a copy, so that dpkg-buildpackage leaves the checkout alone.
tar -C "$ROOT" --exclude-vcs --exclude='./build*' --exclude='./obj-*' -cf - . |
    tar -C "$out/sprechkladde" -xf -
(cd "$out/sprechkladde" && DEB_BUILD_OPTIONS="parallel=2 ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -b -us -uc)

deb=$(ls "$out"/sprechkladde_*.deb)
lintian --fail-on error,warning "$deb"
echo "$deb"
