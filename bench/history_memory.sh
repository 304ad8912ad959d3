#!/usr/bin/env bash
# Resident memory of the application's window after start and after the Insights and
# History tabs were shown, over a history of ENTRIES entries (default 100,000), REPEAT times
# (default 5), each in a new process, under Xvfb in a private session.
# Usage: bench/history_memory.sh [ENTRIES] [REPEAT] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
entries="${1:-100000}"
repeat="${2:-5}"
build="${3:-$root/build}"
program="$build/bench/history_window"
[ -x "$program" ] || { echo "history_memory: build $program first" >&2; exit 1; }
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

QT_QPA_PLATFORM=offscreen "$program" prepare "$data" "$entries" 2>/dev/null
echo "$entries entries, Xvfb ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
for _ in $(seq "$repeat"); do
    "$root/scripts/with-test-session" xvfb-run -a -s "-screen 0 1280x800x24" \
        "$program" memory "$data" 2>/dev/null | grep 'after start' || true
done
