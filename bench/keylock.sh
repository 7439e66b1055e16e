#!/usr/bin/env bash
# Key lock against its peers, on the same generated 3-minute song: CPU time of our stretch at
# tempo +8 % and -8 % against soundstretch and rubberband (R2 default engine, R3 fine engine),
# and the pitch error of a 440 Hz sine stretched the same way. Prints a table.
#
#   bench/keylock.sh [BUILD_DIR]      (default: build; builds the two programs it needs)
#
# The peers are installed with apt-get when missing; they are never linked into Tornel.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target tornel-stretchbench tornel-songgen -j 2 >/dev/null
gen="$build/bin/tornel-songgen"
ours="$build/bin/tornel-stretchbench"

need=()
command -v soundstretch >/dev/null || need+=(soundstretch)
command -v rubberband >/dev/null || need+=(rubberband-cli)
command -v sox >/dev/null || need+=(sox)
if ((${#need[@]})); then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get install -y -o DPkg::Lock::Timeout=120 "${need[@]}" >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tornel-keylock-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$gen" --tempo 124 --key Am --length 180 --seed 1 --output "$work/song.wav"
sox -n -r 44100 -c 2 -b 16 "$work/sine.wav" synth 30 sine 440 gain -6

# CPU seconds (user + system) of one command.
cpu() {
    local TIMEFORMAT='%3U %3S' t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk '{printf "%.2f", $1 + $2}' <<<"$t"
}

# The command that stretches $1 into $2 at tempo $3 percent, for each tool.
run() {
    local tool=$1 in=$2 out=$3 pct=$4 mult
    mult=$(awk -v p="$pct" 'BEGIN{printf "%.4f", 1 + p / 100}')
    case $tool in
        tornel) "$ours" stretch "$in" "$out" "$pct" ;;
        soundstretch) soundstretch "$in" "$out" "-tempo=$pct" ;;
        rubberband-R2) rubberband -T "$mult" "$in" "$out" ;;
        rubberband-R3) rubberband -3 -T "$mult" "$in" "$out" ;;
    esac
}

printf '%-15s %7s %10s %10s %12s\n' tool tempo "cpu s" "x realtime" "pitch cents"
for pct in +8 -8; do
    for tool in tornel soundstretch rubberband-R2 rubberband-R3; do
        seconds=$(cpu run "$tool" "$work/song.wav" "$work/out.wav" "$pct")
        run "$tool" "$work/sine.wav" "$work/sine-out.wav" "$pct" >/dev/null 2>&1
        cents=$("$ours" pitch "$work/sine-out.wav" 440 | awk '{print $1}')
        speed=$(awk -v s="$seconds" 'BEGIN{ if (s > 0) printf "%.0f", 180 / s; else print "inf" }')
        printf '%-15s %6s%% %10s %10s %12s\n' "$tool" "$pct" "$seconds" "$speed" "$cents"
    done
done
echo "(cpu s: whole process, reading and writing WAV included, for the 180 s song)"
printf 'tornel stretch alone at +8%%: %s s\n' "$("$ours" stretch "$work/song.wav" "$work/out.wav" 8)"
