#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package the way Debian's builders do: in a fresh Debian 12 minbase root that
# holds only build-essential and the Build-Depends of debian/control, then installs it there and
# starts the installed program once. A Build-Depends missing from debian/control stops the build
# here, whatever the host has installed.
#   clean-root-package.sh DSC OUT_DIR
# DSC is the source package (package.sh makes it), unpacked there as a builder would; the .deb
# lands in OUT_DIR.
# Needs root and debootstrap. The fresh root is kept as a tarball in
# ${SPRECHKLADDE_ROOT_CACHE:-/var/cache/sprechkladde-build}, so later runs skip debootstrap.
set -euo pipefail
dsc=$(realpath "$1")
out=$(mkdir -p "$2" && cd "$2" && pwd)
suite=bookworm
mirror=${SPRECHKLADDE_MIRROR:-http://deb.debian.org/debian}
cache=${SPRECHKLADDE_ROOT_CACHE:-/var/cache/sprechkladde-build}
base=$cache/$suite-minbase.tar

if ((EUID != 0)); then
    echo "The clean-root build needs root (debootstrap, chroot)." >&2
    exit 1
fi
command -v debootstrap >/dev/null || {
    echo "debootstrap is missing. As root, run: apt-get install debootstrap" >&2
    exit 1
}

root=$(mktemp -d /var/tmp/sprechkladde-root.XXXXXX)
cleanup() {
    for m in dev/pts dev proc; do
        mountpoint -q "$root/$m" && umount -l "$root/$m"
    done
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

mkdir -p "$cache"
if [[ ! -f $base ]]; then
    debootstrap --variant=minbase "$suite" "$root" "$mirror"
    tar -C "$root" -cf "$base.part" . && mv "$base.part" "$base"
else
    tar -C "$root" -xf "$base"
fi

# mktemp made the folder for its owner alone, and the tarball keeps that: a system's root is
# open to every user, or the services' users (_apt, man, postgres) cannot reach their files.
chmod 755 "$root"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/build"
cp "$dsc" "$(dirname "$dsc")"/sprechkladde_*.tar.* "$root/build/"

chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-}" /bin/bash -euo pipefail -c '
apt-get update -qq
apt-get install -y -qq --no-install-recommends build-essential dpkg-dev >/dev/null
cd /build
dpkg-source -x sprechkladde_*.dsc sprechkladde >/dev/null
cd sprechkladde
# Exactly what debian/control names, and nothing it would recommend.
apt-get build-dep -y -qq --no-install-recommends ./ >/dev/null
dpkg-checkbuilddeps
dpkg-buildpackage -b -us -uc
cd /build
apt-get install -y -qq --no-install-recommends ./sprechkladde_*.deb >/dev/null
dpkg -s sprechkladde | grep -q "^Status: install ok installed"
if ldd /usr/bin/sprechkladde | grep "not found"; then exit 1; fi
# The installed program must come up and wait at its info dialog: still running after the
# wait counts, an abort or a missing library does not.
export QT_QPA_PLATFORM=offscreen HOME=/tmp
status=0
timeout 10 sprechkladde-desktop || status=$?
if ((status != 124)); then
    echo "the installed program ended with status $status instead of waiting for the operator" >&2
    exit 1
fi
echo "installed and started in the clean root"
'
cp "$root"/build/sprechkladde_*.deb "$out/"
