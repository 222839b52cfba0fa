# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by run.sh, test.sh and package.sh: installs what is missing and configures a build folder.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The packages are named once, in debian/control: its Build-Depends build the program, those
# marked <pkg.sprechkladde.tests> only serve the tests and benchmarks (test.sh), and the
# program's Depends run it.
TEST_PROFILE=pkg.sprechkladde.tests

# control_field STANZA FIELD: a relation field of debian/control ("Source" for the first
# stanza, "Package: NAME" for a binary one), on one line, without ${...} substitutions.
control_field() {
    awk -v stanza="$1" -v field="$2" '
        BEGIN { RS = ""; FS = "\n" }
        index($1, stanza) == 1 {
            on = 0
            for (i = 1; i <= NF; i++) {
                if ($i ~ /^#/) continue
                if ($i ~ /^[ \t]/) { if (on) value = value " " $i; continue }
                on = index($i, field ":") == 1
                if (on) value = substr($i, length(field) + 2)
            }
        }
        END {
            gsub(/\$\{[^}]*\}[ \t]*,?/, "", value)
            gsub(/[ \t]+/, " ", value)
            sub(/^ /, "", value); sub(/[ ,]+$/, "", value)
            print value
        }' "$ROOT/debian/control"
}

# unmet_packages ARGS...: what dpkg-checkbuilddeps ARGS finds missing, empty when nothing is.
unmet_packages() {
    local out
    out=$(cd "$ROOT" && dpkg-checkbuilddeps "$@" 2>&1) && return 0
    # Anything else it says (a control file it cannot read) is shown whole.
    sed -n 's/^dpkg-checkbuilddeps: error: Unmet build dependencies: //p;t;p' <<<"$out"
}

# require_packages [PROFILE]: the Build-Depends (with PROFILE's too) and the program's Depends.
require_packages() {
    local profile=${1:-}
    local runtime unmet
    runtime=$(control_field "Package: sprechkladde" Depends)
    if command -v dpkg-checkbuilddeps >/dev/null; then
        unmet=$(unmet_packages ${profile:+-P "$profile"}; unmet_packages -d "$runtime")
    else
        unmet="all of them (dpkg-checkbuilddeps, which tells, comes with dpkg-dev)"
    fi
    [[ -z $unmet ]] && return 0
    local build_dep=(apt-get build-dep -y --no-install-recommends ${profile:+-P "$profile"} ./)
    local satisfy=(apt-get satisfy -y --no-install-recommends "$runtime")
    # Only this needs root; without it, say what to run instead of failing on apt's lock.
    if ((EUID != 0)); then
        echo "Missing Debian packages: ${unmet//$'\n'/ }" >&2
        echo "As root, run in $ROOT: apt-get update && ${build_dep[*]} && ${satisfy[*]:0:4} '$runtime'" >&2
        exit 1
    fi
    echo "Installing what debian/control names: ${unmet//$'\n'/ }"
    apt-get update -qq
    (cd "$ROOT" && DEBIAN_FRONTEND=noninteractive "${build_dep[@]}" -qq)
    DEBIAN_FRONTEND=noninteractive "${satisfy[@]}" -qq
}

# install_missing PACKAGE...: tools of a script of its own, not of the program (package.sh).
install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
            missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    if ((EUID != 0)); then
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "As root, run: apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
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
