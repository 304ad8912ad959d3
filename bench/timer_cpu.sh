#!/usr/bin/env bash
# CPU time of the application's window with a focus session counting down and the orb
# pulsing: shown, hidden and minimised, each over SECONDS (default 60), beside the session
# engine counting down with no window, and an empty Qt Quick window of the same size as
# the floor. Runs under Xvfb (Mesa's software GL) in a
# private session with a fresh data folder. Usage: bench/timer_cpu.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-60}"
build="${2:-$root/build}"
program="$build/bench/timer_window"
[ -x "$program" ] || { echo "timer_cpu: build $program first" >&2; exit 1; }

run() {
    "$root/scripts/with-test-session" xvfb-run -a -s "-screen 0 1280x800x24" \
        "$program" "$@" 2>/dev/null | grep '% of a core' || true
}
echo "CPU of one process, $seconds s per line ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
run cpu "$seconds"
run engine "$seconds"
run empty "$seconds"
