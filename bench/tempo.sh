#!/usr/bin/env bash
# Tempo detection against its peer, on the same generated songs in the same run: tornel-analyse
# and `aubio tempo` on the table of the tempo tests (nine tempos from 70 to 174 BPM, four songs
# each: keys, seeds, a hard swing, a tempo-free intro; 60 s each). Prints, for each tool, the
# share of songs within 0.5 BPM, the share within 4 % and the octave errors (half, double, 2/3
# or 3/2 of the tempo within 4 %) apart, and the speed in times real time (CPU time); for ours
# also the share whose first beat is within 15 ms, and the time of one 5-minute song.
#
#   bench/tempo.sh [BUILD_DIR]      (default: build; builds the two programs it needs)
#
# The peer is installed with apt-get when missing; it is never linked into Tornel.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target tornel-analyse tornel-songgen riffle mappers backspin graphreel sinklet -j 2 >/dev/null
gen="$build/bin/tornel-songgen"
ours="$build/bin/tornel-analyse"

if ! command -v aubio >/dev/null; then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get install -y -o DPkg::Lock::Timeout=120 aubio-tools >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tornel-tempo-XXXXXX")
trap 'rm -rf "$work"' EXIT

# CPU seconds (user + system) of one command; its standard output goes to $work/out.
cpu() {
    local TIMEFORMAT='%3U %3S' t
    t=$( { time "$@" >"$work/out" 2>/dev/null; } 2>&1 )
    awk '{printf "%.3f", $1 + $2}' <<<"$t"
}

keys=(Am C Em G)
printf '%-7s %-7s %6s %9s %8s %9s %8s\n' truth variant intro tornel first aubio ""
rows=0
declare -A right05 right4 octave seconds
for tool in tornel aubio; do right05[$tool]=0; right4[$tool]=0; octave[$tool]=0; seconds[$tool]=0; done
firstRight=0
for bpm in 70 87.5 100 120 124 128 140 150 174; do
    for variant in 0 1 2 3; do
        args=(--tempo "$bpm" --key "${keys[$variant]}" --seed $((5000 + variant * 31)) --length 60)
        intro=0
        [[ $variant -eq 2 ]] && args+=(--swing 0.33)
        if [[ $variant -eq 3 ]]; then intro=$((6 + ${bpm%.*} % 5)); args+=(--intro "$intro"); fi
        song="$work/song-$bpm-$variant.wav"
        "$gen" "${args[@]}" --output "$song"
        rows=$((rows + 1))
        s=$(cpu "$ours" "$song")
        seconds[tornel]=$(awk -v a="${seconds[tornel]}" -v b="$s" 'BEGIN{print a + b}')
        found=$(awk '/BPM/{print $1; exit} /no beat/{print 0}' "$work/out")
        first=$(awk '/BPM/{print $5; exit} /no beat/{print -1}' "$work/out")
        s=$(cpu aubio tempo "$song")
        seconds[aubio]=$(awk -v a="${seconds[aubio]}" -v b="$s" 'BEGIN{print a + b}')
        peer=$(awk '/bpm/{print $1; exit}' "$work/out")
        peer=${peer:-0}
        for tool in tornel aubio; do
            value=$found
            [[ $tool == aubio ]] && value=$peer
            read -r ok05 ok4 oct < <(awk -v v="$value" -v t="$bpm" 'BEGIN{
                d = v - t; if (d < 0) d = -d
                ok4 = d <= 0.04 * t
                oct = 0
                split("2 0.5 1.5 0.6666667", r, " ")
                for (i in r) { e = v - t * r[i]; if (e < 0) e = -e; if (e <= 0.04 * t * r[i]) oct = 1 }
                print (d <= 0.5), ok4, oct }')
            right05[$tool]=$((right05[$tool] + ok05))
            right4[$tool]=$((right4[$tool] + ok4))
            octave[$tool]=$((octave[$tool] + oct))
        done
        firstOk=$(awk -v f="$first" -v t="$intro" 'BEGIN{d = f - t; if (d < 0) d = -d; print (d <= 0.015)}')
        firstRight=$((firstRight + firstOk))
        printf '%-7s %-7s %6s %9s %8s %9s\n' "$bpm" "$variant" "$intro" "$found" "$first" "$peer"
    done
done

echo
printf '%-8s %14s %14s %14s %12s\n' tool "within 0.5" "within 4 %" "octave errors" "x realtime"
for tool in tornel aubio; do
    printf '%-8s %13s%% %13s%% %14s %12s\n' "$tool" \
        "$(awk -v a="${right05[$tool]}" -v n=$rows 'BEGIN{printf "%.0f", 100 * a / n}')" \
        "$(awk -v a="${right4[$tool]}" -v n=$rows 'BEGIN{printf "%.0f", 100 * a / n}')" \
        "${octave[$tool]}" \
        "$(awk -v s="${seconds[$tool]}" -v n=$rows 'BEGIN{ if (s > 0) printf "%.0f", 60 * n / s; else print "inf" }')"
done
echo "tornel first beat within 15 ms: $firstRight of $rows"

"$gen" --tempo 128 --length 300 --seed 3 --output "$work/five.wav"
TIMEFORMAT='%3R'
wall=$( { time "$ours" "$work/five.wav" >/dev/null; } 2>&1 )
echo "tornel on one 5-minute song: $wall s wall clock (decoding included)"
