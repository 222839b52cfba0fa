#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the source package from this checkout, builds the Debian package from it in a fresh
# Debian 12 root that holds only its Build-Depends (clean-root-package.sh), installs and starts
# it there, checks both with lintian and prints the package's path on the last line. Output in
# build-deb/ (or BUILD_DIR).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing debootstrap dpkg-dev lintian

# The package's version is the project's: the changelog must name the same.
version=$(sed -n 's/^project(Sprechkladde VERSION \([^ )]*\).*/\1/p' "$ROOT/CMakeLists.txt")
changelog=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
if [[ $changelog != "$version" && $changelog != "$version"+* ]]; then
    echo "debian/changelog names version $changelog, the project $version" >&2
    exit 1
fi

out=${BUILD_DIR:-$ROOT/build-deb}
rm -rf "$out"
mkdir -p "$out"
# The source package as Debian's tools make it from this checkout: debian/source/options keeps
# build folders and version control out of it. What git ignores must not be in it either.
(cd "$out" && dpkg-source -b "$ROOT" >/dev/null)
dsc=$(ls "$out"/sprechkladde_*.dsc)
if git -C "$ROOT" rev-parse --git-dir >/dev/null 2>&1; then
    ignored=$(tar -tf "$out"/sprechkladde_*.tar.* | cut -d/ -f2- | grep -v '^$' |
        git -C "$ROOT" check-ignore --stdin || true)
    if [[ -n $ignored ]]; then
        echo "The source package holds files that are not sources:" >&2
        head -n 20 <<<"$ignored" >&2
        exit 1
    fi
fi
bash "$ROOT/scripts/clean-root-package.sh" "$dsc" "$out"

deb=$(ls "$out"/sprechkladde_*.deb)
lintian --fail-on error,warning "$dsc" "$deb"
echo "$deb"
