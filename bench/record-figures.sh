#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Adds a benchmark run to doc/Performance.md, newest first under its section's marker line, with
# the date, the machine's cores and the load average at its start and end, and the commit.
#   record-figures.sh SCRIPT TABLE LOAD_AT_START
# SCRIPT names the section ("run-benchmarks.sh" or "shared-benchmarks.sh"); TABLE is the file
# with the run's Markdown table; LOAD_AT_START the one-minute load average when the run began.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
script=$1 table=$2 load_start=$3
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "no commit")
if ! git -C "$root" diff --quiet HEAD -- src bench 2>/dev/null; then
    commit="$commit with changes to src/ or bench/ not committed"
fi
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
heading="### $(date -u '+%Y-%m-%d, finished %H:%M UTC'): $(nproc) cores${cpu:+ ($cpu)}, load\
 average $load_start at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"
python3 - "$root/doc/Performance.md" "bench/$script" "$heading" "$commit" "$table" <<'PY'
import sys
path, script, heading, commit, table = sys.argv[1:]
text = open(path, encoding="utf-8").read()
marker = f"<!-- {script} adds its runs below this line, newest first. -->\n"
if marker not in text:
    sys.exit(f"{path} has no line {marker.strip()}")
debian = open("/etc/debian_version").read().strip()
run = (f"\n{heading}\n\nDebian {debian}, commit {commit}.\n\n"
       + open(table, encoding="utf-8").read().rstrip("\n") + "\n")
at = text.index(marker) + len(marker)
open(path, "w", encoding="utf-8").write(text[:at] + run + text[at:])
PY
echo "recorded in doc/Performance.md: $heading" >&2
