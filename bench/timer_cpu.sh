#!/usr/bin/env bash
# CPU time of the application's window while a focus session counts down, beside its floor,
# under Xvfb (Mesa's software OpenGL, where the application takes the software renderer).
#
# 1. REPETITIONS rounds (default 5), each run over SECONDS (default 20), interleaved so that
#    the machine's load falls on all alike: the window with a one-hour countdown restored at
#    10 % and at 90 % elapsed as the application chooses its renderer, the same forced to
#    OpenGL (ORVNE_RENDERER=opengl), and the floor of each: a window of the same size with
#    only the countdown text and the orb as a pre-rendered image pulsing at the same rate,
#    drawn by the software renderer, which repaints only what changes. Each figure as median
#    and range; the application against the floor as the ratio of the medians and pair by
#    pair (median and range). The memory in use when measuring starts, per renderer.
# 2. Once each: a session started through the screens, shown, hidden and minimised; the
#    session engine with no window; an empty Qt Quick window.
#
# Usage: bench/timer_cpu.sh [SECONDS] [REPETITIONS] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-20}"
repetitions="${2:-5}"
build="${3:-$root/build}"
program="$build/bench/timer_window"
[ -x "$program" ] || { echo "timer_cpu: build $program first" >&2; exit 1; }

run() {
    "$root/scripts/with-test-session" xvfb-run -a -s "-screen 0 1280x800x24" \
        "$@" 2>/dev/null | grep '% of a core' || true
}
# "<CPU %> <MiB at start>" of one measuring line.
figures() {
    sed -n 's/.*CPU *\([0-9.]*\) % of a core.* \([0-9.]*\) MiB at start.*/\1 \2/p'
}
# median, lowest and highest of the numbers on standard input
summary() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "no figures"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median %6.2f  range %6.2f to %6.2f  (%d runs)", m, v[1], v[NR], NR }'
}
median() { summary | awk '{ print $2 }'; }

declare -A cpu rss
configurations=(app-10 floor-10 app-90 floor-90 opengl-10 opengl-90)
command_for() {
    case "$1" in
    app-10) echo "env -u ORVNE_RENDERER $program countdown 0.1 $seconds" ;;
    app-90) echo "env -u ORVNE_RENDERER $program countdown 0.9 $seconds" ;;
    opengl-10) echo "env ORVNE_RENDERER=opengl $program countdown 0.1 $seconds" ;;
    opengl-90) echo "env ORVNE_RENDERER=opengl $program countdown 0.9 $seconds" ;;
    floor-10) echo "$program floor 0.1 $seconds" ;;
    floor-90) echo "$program floor 0.9 $seconds" ;;
    esac
}

echo "CPU of one process while counting down, $seconds s per run, $repetitions rounds"
echo "($(nproc) cores; load at start $(cut -d' ' -f1-3 /proc/loadavg))"
for ((round = 1; round <= repetitions; round++)); do
    for configuration in "${configurations[@]}"; do
        # shellcheck disable=SC2046
        read -r c m < <(run $(command_for "$configuration") | figures) || true
        cpu[$configuration]+="${c:-} "
        rss[$configuration]+="${m:-} "
    done
    echo "  round $round done, load $(cut -d' ' -f1-3 /proc/loadavg)"
done

echo
echo "% of a core:"
for configuration in "${configurations[@]}"; do
    printf "  %-10s %s\n" "$configuration" "$(tr ' ' '\n' <<<"${cpu[$configuration]}" | grep . | summary)"
done
echo "application / floor:"
for at in 10 90; do
    for path in app opengl; do
        read -ra a <<<"${cpu[$path-$at]}"
        read -ra f <<<"${cpu[floor-$at]}"
        pairs=$(for i in "${!a[@]}"; do
            [ -n "${f[$i]:-}" ] && awk -v a="${a[$i]}" -v f="${f[$i]}" 'BEGIN { if (f > 0) printf "%.3f\n", a / f }'
        done)
        ratio=$(awk -v a="$(tr ' ' '\n' <<<"${cpu[$path-$at]}" | grep . | median)" \
                    -v f="$(tr ' ' '\n' <<<"${cpu[floor-$at]}" | grep . | median)" \
                    'BEGIN { if (f > 0) printf "%.2f", a / f; else print "-" }')
        printf "  %-10s at %s %%: ratio of medians %s; pair by pair %s\n" "$path" "$at" "$ratio" \
            "$(summary <<<"$pairs")"
    done
done
echo "MiB in use when measuring starts:"
for configuration in "${configurations[@]}"; do
    printf "  %-10s %s\n" "$configuration" "$(tr ' ' '\n' <<<"${rss[$configuration]}" | grep . | summary)"
done

echo
echo "Once each, $seconds s per line (load $(cut -d' ' -f1-3 /proc/loadavg)):"
run "$program" cpu "$seconds"
run "$program" engine "$seconds"
run "$program" empty "$seconds"
