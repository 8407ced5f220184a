#!/usr/bin/env bash
# Idle cost of the Standalone's window: the share of one core its process uses while nothing moves,
# at interface sizes 100 % and 200 %, set against a bare JUCE window of the same size
# (TornelixIdleReference) measured in the same run, rounds interleaved.
# (scripts/dummy-display.sh: the 60 Hz display). scripts/playing-cpu.sh measures the window while
# music plays.
#
# usage: scripts/idle-cpu.sh [build-dir] [rounds] [seconds per measurement]
set -euo pipefail

build=${1:-build}
rounds=${2:-5}
seconds=${3:-20}
standalone="$build/Tornelix_artefacts/Release/Standalone/Tornelix"
reference="$build/bench/TornelixIdleReference_artefacts/Release/TornelixIdleReference"
for f in "$standalone" "$reference"; do
    [ -x "$f" ] || { echo "missing $f: build first (scripts/setup.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

. "$(dirname "$0")/dummy-display.sh"
start_display || exit 1

# CPU time of a process and all its threads, in nanoseconds.
cpu_ns() {
    local total=0 t
    for t in /proc/"$1"/task/*/schedstat; do
        read -r run _ < "$t" 2>/dev/null && total=$((total + run))
    done
    echo "$total"
}

# Runs one program with the given HOME, waits for its window, lets it settle, and prints the share
# of a core (in %) it used over the measurement.
measure() {
    local home=$1; shift
    HOME=$home "$@" >/dev/null 2>&1 &
    local pid=$!
    if ! timeout 60 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1; then
        kill "$pid" 2>/dev/null; echo "no window from $1" >&2; return 1
    fi
    sleep 5 # past the window's first paints and the panel's intro
    local a b
    a=$(cpu_ns "$pid"); sleep "$seconds"; b=$(cpu_ns "$pid")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    awk -v d=$((b - a)) -v s="$seconds" 'BEGIN { printf "%.2f\n", 100 * d / (s * 1e9) }'
}

# A HOME whose settings open the editor at the given interface size, past its intro.
home_for() {
    local h="$work/home$1"
    mkdir -p "$h/.config/Tornelix"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES><VALUE name="uiScale" val="%s"/></PROPERTIES>\n' "$1" \
        > "$h/.config/Tornelix/Tornelix.settings"
    echo "$h"
}

echo "Idle share of one core, $rounds rounds of $seconds s, on $kind"
declare -A results
for round in $(seq "$rounds"); do
    for scale in 1 2; do
        home=$(home_for "$scale")
        results[ref$scale]+="$(measure "$home" "$reference" $((900 * scale)) $((530 * scale))) "
        results[tx$scale]+="$(measure "$home" "$standalone") "
    done
    echo "round $round done"
done
printf '%-8s %12s %12s %12s\n' size Tornelix "bare JUCE" difference
for scale in 1 2; do
    tx=$(tr ' ' '\n' <<< "${results[tx$scale]}" | grep . | median)
    ref=$(tr ' ' '\n' <<< "${results[ref$scale]}" | grep . | median)
    printf '%-8s %11s%% %11s%% %11s%%\n' "$((100 * scale)) %" "$tx" "$ref" "$(awk -v a="$tx" -v b="$ref" 'BEGIN { printf "%.2f", a - b }')"
done
