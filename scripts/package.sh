#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package in a fresh Debian 12 root that holds only its Build-Depends
# (clean-root-package.sh), installs and starts it there, checks it with lintian and prints the
# package's path on the last line. Output in build-deb/ (or BUILD_DIR).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
PACKAGES=(debootstrap dpkg-dev lintian)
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
# The sources as a release would carry them: no build folders, no version control.
tar -C "$ROOT" --exclude-vcs --exclude='./build*' --exclude='./obj-*' -cf - . |
    tar -C "$out/sprechkladde" -xf -
bash "$ROOT/scripts/clean-root-package.sh" "$out/sprechkladde" "$out"

deb=$(ls "$out"/sprechkladde_*.deb)
lintian --fail-on error,warning "$deb"
echo "$deb"
