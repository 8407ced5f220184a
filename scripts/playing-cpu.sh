#!/usr/bin/env bash
# Cost of the open editor while music plays: the plug-in in the editor driver (the window tests'
# host, tests/support/driver) on the 60 Hz display of scripts/dummy-display.sh, a loud 110 Hz sine
# flowing through it on a real-time audio thread and the amount at 80 %, so the disc spins and
# bends. Each interface size is set against the same playing with no editor open, measured in the
# same run with the rounds interleaved; the figures are medians over the rounds, as shares of one
# core, for the whole process and per thread (the message thread, the disc's pool threads, the
# audio thread).
#
# usage: scripts/playing-cpu.sh [build-dir] [rounds] [seconds per measurement] [sizes...]
set -euo pipefail

build=${1:-build}
rounds=${2:-5}
seconds=${3:-10}
shift $(($# < 3 ? $# : 3))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 1.25 1.5 2)
driver="$build/tests/support/driver/TornelixEditorDriver"
[ -x "$driver" ] || { echo "missing $driver: build the TornelixEditorDriver target first" >&2; exit 1; }

work=$(mktemp -d)
server=""
cleanup() {
    [ -n "${COPROC_PID:-}" ] && kill "$COPROC_PID" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/dummy-display.sh"
start_display || exit 1

# CPU nanoseconds of the process's threads as "message pool audio other".
threads_ns() {
    local pid=$1 m=0 p=0 a=0 o=0 t run name
    for t in /proc/"$pid"/task/*; do
        read -r run _ < "$t/schedstat" 2>/dev/null || continue
        read -r name < "$t/comm" 2>/dev/null || name=""
        if [ "${t##*/}" = "$pid" ]; then m=$((m + run))
        elif [ "$name" = Pool ]; then p=$((p + run))
        elif [ "$name" = audio ]; then a=$((a + run))
        else o=$((o + run)); fi
    done
    echo "$m $p $a $o"
}

send() {
    echo "$1" >&"${COPROC[1]}"
    local reply
    read -r -t 120 reply <&"${COPROC[0]}" || { echo "no answer from the driver to: $1" >&2; return 1; }
}

# One measurement: the driver playing, with the editor open at that size (or none, "off"); prints
# the shares of a core in % as "total message pool audio other".
measure() {
    local size=$1 home="$work/home" pid
    rm -rf "$home"; mkdir -p "$home"
    coproc env HOME="$home" LANG=C.UTF-8 unshare --net --map-root-user "$driver" 2>>"$work/driver.log"
    pid=$COPROC_PID
    send "played 0"
    if [ "$size" != off ]; then
        send "open 0"
        send "scale 0 $size"
    fi
    send "param 0 amount 0.8"
    send "audio 0 110 0.5"
    send "wait 3000" # past the first paints and the disc's spin-up
    local a b
    a=$(threads_ns "$pid"); sleep "$seconds"; b=$(threads_ns "$pid")
    send "quit"
    wait "$pid" 2>/dev/null || true
    awk -v a="$a" -v b="$b" -v s="$seconds" 'BEGIN {
        split(a, x, " "); split(b, y, " "); t = 0
        for (i = 1; i <= 4; i++) { d[i] = 100 * (y[i] - x[i]) / (s * 1e9); t += d[i] }
        printf "%.2f %.2f %.2f %.2f %.2f\n", t, d[1], d[2], d[3], d[4] }'
}

echo "Share of one core while playing (amount 80 %), $rounds rounds of $seconds s, on $kind"
declare -A results
states=(off "${sizes[@]}")
for round in $(seq "$rounds"); do
    for state in "${states[@]}"; do
        results[$state]+="$(measure "$state");"
    done
    echo "round $round done" >&2
done

column_median() { tr ';' '\n' <<< "${results[$1]}" | grep . | awk -v c="$2" '{ print $c }' | median; }
printf '%-10s %9s %9s %9s %9s %9s %12s\n' editor process message pool audio other "less no-win"
base=$(column_median off 1)
for state in "${states[@]}"; do
    total=$(column_median "$state" 1)
    label=$([ "$state" = off ] && echo "none" || awk -v s="$state" 'BEGIN { printf "%d %%", 100 * s }')
    printf '%-10s %8s%% %8s%% %8s%% %8s%% %8s%% %11s%%\n' "$label" "$total" "$(column_median "$state" 2)" \
        "$(column_median "$state" 3)" "$(column_median "$state" 4)" "$(column_median "$state" 5)" \
        "$(awk -v a="$total" -v b="$base" 'BEGIN { printf "%.2f", a - b }')"
done
