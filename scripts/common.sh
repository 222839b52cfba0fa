# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by run.sh and test.sh: installs what is missing and configures a build folder.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building and running the program needs (run.sh); the tests add theirs (test.sh).
PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
    libsqlite3-dev libicu-dev libpq-dev
    fonts-liberation2
)
# The tests and benchmarks: PostgreSQL and CUPS servers of their own, a private X server,
# the locales they switch between, and readers of the protocol that nobody here wrote.
TEST_PACKAGES=(
    libbenchmark-dev
    postgresql
    xvfb openbox xdotool x11-utils
    locales
    unrtf poppler-utils desktop-file-utils appstream
    cups cups-client cups-filters
)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
            missing+=("$p")
    done
    if ((${#missing[@]})); then
        # Only this needs root; without it, say what to run instead of failing on apt's lock.
        if ((EUID != 0)); then
            echo "Missing Debian packages: ${missing[*]}" >&2
            echo "As root, run: apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
            exit 1
        fi
        echo "Installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# The tests format stamps under German and American settings.
generate_locales() {
    local have
    have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z')
    for l in de_DE en_US; do
        if ! grep -qx "$(echo "$l" | tr 'A-Z' 'a-z').utf8" <<<"$have"; then
            if ((EUID != 0)); then
                echo "Missing locale $l.UTF-8. As root, run: localedef -i $l -f UTF-8 $l.UTF-8" >&2
                exit 1
            fi
            localedef -i "$l" -f UTF-8 "$l.UTF-8"
        fi
    done
}

# configure DIR [cmake options...]: configures once, then only builds.
configure() {
    local dir=$1
    shift
    if [[ ! -f $dir/build.ninja ]]; then
        cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
    fi
}
