#!/usr/bin/env bash
# A long day in one process (bench/history_soak.cpp): SESSIONS whole sessions (default 300)
# of one day on top of a history of ENTRIES entries (default 1,000) that ends yesterday,
# once with the History tab shown and once with it hidden, each in a new process under Xvfb
# in a private session. Prints the resident memory, the longest main-thread pause and the
# History cards that exist every 50 sessions.
# Usage: bench/history_soak.sh [SESSIONS] [ENTRIES] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sessions="${1:-300}"
entries="${2:-1000}"
build="${3:-$root/build}"
program="$build/bench/history_soak"
[ -x "$program" ] || { echo "history_soak: build $program first" >&2; exit 1; }
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

echo "$sessions sessions of today over $entries entries, Xvfb ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
for mode in shown hidden; do
    rm -rf "$data/run"
    mkdir -p "$data/run"
    QT_QPA_PLATFORM=offscreen "$program" prepare "$data/run" "$entries" 2>/dev/null
    "$root/scripts/with-test-session" xvfb-run -a -s "-screen 0 1280x800x24" \
        "$program" run "$data/run" "$mode" "$sessions" 2>/dev/null | grep '^History' || true
done
