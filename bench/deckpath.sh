#!/usr/bin/env bash
# The deck path against an ffmpeg filter graph doing comparable work, in the same run.
#
# Ours: tornel-headless under the test clock renders MINUTES minutes of two decks into a WAV file
# (the file sound device): key lock on, deck 1 at +6 %, deck 2 at -4 %, flanger, echo and reverb
# on both, bass and treble turned on both, crossfader in the middle.
# Theirs: ffmpeg reads the same two songs and runs, per song, atempo, flanger, aecho, a
# four-tap aecho as the reverb, bass and treble, then amix into a 16-bit WAV file.
#
# Both are timed as the CPU (user + system) of the whole process, in PAIRS interleaved pairs;
# the table gives each pair and the medians, and the ratio of the medians (ours over theirs).
#
#   bench/deckpath.sh [BUILD_DIR] [MINUTES] [PAIRS]      (defaults: build, 5, 5)
#
# With BEFORE=OTHER_BUILD_DIR in the environment, that build's tornel-headless renders the same
# script in every round too (a third column), so two versions are compared in the same run.
# With PERF=1 in the environment, one more render of ours runs under `perf record` and the
# report's top entries are printed (perf is installed with apt-get when missing).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
minutes=${2:-5}
pairs=${3:-5}
# Builds take turns on a shared machine when it has a build lock.
lock=(); [[ -e /tmp/tornel-build.lock ]] && lock=(flock /tmp/tornel-build.lock)
[[ ${SKIP_BUILD:-0} == 1 ]] || "${lock[@]}" cmake --build "$build" --target tornel-headless tornel-songgen -j 2 >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tornel-deckpath-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export TORNEL_CAPTURE=null

seconds=$((minutes * 60 + 10))
"$build/bin/tornel-songgen" --tempo 124 --key Am --length "$seconds" --seed 1 --output "$work/a.wav" >/dev/null
"$build/bin/tornel-songgen" --tempo 128 --key Em --length "$seconds" --seed 2 --output "$work/b.wav" >/dev/null

{
    printf 'load Player1 %s\nload Player2 %s\n' "$work/a.wav" "$work/b.wav"
    printf 'Player1.Pitch = 0.5\nPlayer2.Pitch = -0.333333\n'
    for deck in Player1 Player2; do
        printf '%s.Flanger.Enabled\n%s.Echo.Enabled\n%s.Reverb.Enabled\n' "$deck" "$deck" "$deck"
        printf '%s.Bass = 0.3\n%s.Treble = -0.3\n' "$deck" "$deck"
    done
    printf 'Players.CrossfaderPosition = 0\nPlayer1.Play\nPlayer2.Play\nwait %d\n' $((minutes * 60000))
} >"$work/script.txt"

ours() { "$build/bin/tornel-headless" --sound "wav:$work/ours.wav" --clock test "$work/script.txt" >/dev/null 2>&1; }
before() { "$BEFORE/bin/tornel-headless" --sound "wav:$work/before.wav" --clock test "$work/script.txt" >/dev/null 2>&1; }

graph="[0:a]atempo=1.06,flanger,aecho=0.8:0.7:450:0.4,aecho=0.8:0.5:23|37|53|71:0.5|0.4|0.35|0.3,bass=g=4,treble=g=-4[a];"
graph+="[1:a]atempo=0.96,flanger,aecho=0.8:0.7:450:0.4,aecho=0.8:0.5:23|37|53|71:0.5|0.4|0.35|0.3,bass=g=4,treble=g=-4[b];"
graph+="[a][b]amix=inputs=2:duration=shortest"
theirs() {
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/a.wav" -i "$work/b.wav" -filter_complex "$graph" \
        -t $((minutes * 60)) -c:a pcm_s16le "$work/theirs.wav"
}

# CPU seconds (user + system) of one command.
cpu() {
    local TIMEFORMAT='%3U %3S' t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1)
    awk '{printf "%.3f", $1 + $2}' <<<"$t"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

ratio() { awk -v x="$1" -v y="$2" 'BEGIN{printf "%.2f", x / y}'; }
if [[ -n ${BEFORE:-} ]]; then
    printf '%-6s %-12s %-12s %-8s %-12s %-8s\n' round "ours cpu s" "ffmpeg cpu s" ratio "before cpu s" ratio
else
    printf '%-6s %-12s %-12s %-8s\n' pair "ours cpu s" "ffmpeg cpu s" ratio
fi
a=() b=() c=()
for i in $(seq "$pairs"); do
    x=$(cpu ours)
    y=$(cpu theirs)
    a+=("$x") b+=("$y")
    if [[ -n ${BEFORE:-} ]]; then
        z=$(cpu before)
        c+=("$z")
        printf '%-6s %-12s %-12s %-8s %-12s %-8s\n' "$i" "$x" "$y" "$(ratio "$x" "$y")" "$z" "$(ratio "$z" "$y")"
    else
        printf '%-6s %-12s %-12s %-8s\n' "$i" "$x" "$y" "$(ratio "$x" "$y")"
    fi
done
ma=$(printf '%s\n' "${a[@]}" | median)
mb=$(printf '%s\n' "${b[@]}" | median)
if [[ -n ${BEFORE:-} ]]; then
    mc=$(printf '%s\n' "${c[@]}" | median)
    printf '%-6s %-12s %-12s %-8s %-12s %-8s\n' median "$ma" "$mb" "$(ratio "$ma" "$mb")" "$mc" "$(ratio "$mc" "$mb")"
else
    printf '%-6s %-12s %-12s %-8s\n' median "$ma" "$mb" "$(ratio "$ma" "$mb")"
fi
# The file device writes 32-bit float frames after a 46-byte header; the rate is at byte 24.
rate=$(od -An -t u4 -j 24 -N 4 "$work/ours.wav" | tr -d ' ')
channels=$(od -An -t u2 -j 22 -N 2 "$work/ours.wav" | tr -d ' ')
frames=$(( ($(stat -c %s "$work/ours.wav") - 46) / (4 * channels) ))
printf 'ours rendered %d frames at %d Hz (%.1f s)\n' "$frames" "$rate" "$(awk -v f="$frames" -v r="$rate" 'BEGIN{print f / r}')"

if [[ ${PERF:-0} == 1 ]]; then
    if ! command -v perf >/dev/null; then
        sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo apt-get install -y -o DPkg::Lock::Timeout=120 linux-perf >/dev/null
    fi
    perf record -q -g -o "$work/perf.data" -- "$build/bin/tornel-headless" --sound "wav:$work/ours.wav" --clock test \
        "$work/script.txt" >/dev/null 2>&1
    perf report -i "$work/perf.data" --no-children --percent-limit 1.5 --stdio --sort symbol 2>/dev/null |
        grep -E '^ +[0-9.]+%' | head -${PERF_TOP:-15}
fi
