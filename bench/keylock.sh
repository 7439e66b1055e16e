#!/usr/bin/env bash
# Key lock against its peers in the same run: soundstretch and rubberband (R2 default engine, R3
# fine engine), at tempo +8 %, -8 %, +20 % and -20 %. For each tool and tempo:
#   cpu s      CPU time of the whole process on a generated 3-minute song (reading and writing
#              WAV included), and its ratio to soundstretch's at the same tempo;
#   cents      the pitch error of a 440 Hz sine stretched the same way;
#   ripple dB  the level ripple of that sine (20 ms Hann-weighted levels, largest over smallest);
#   chord dB   tone-to-rest of a four-note chord (A3 C4 E4 G4): the power within 3 Hz of its
#              notes against all the rest from 20 Hz to 20 kHz;
#   step       the largest step between neighbouring samples of the stretched song, over the
#              original's (above 1 a seam clicks).
# Then the round trip on music: the song at +8 % and back at -7.41 %, its length off in ms and
# its level off in dB. Goals for ours: ripple < 0.3 dB, chord at or above soundstretch's (30 dB
# wanted), CPU at most half of soundstretch's, pitch within 0.1 cent, step ratio at most 1.
#
#   bench/keylock.sh [BUILD_DIR]      (default: build; builds the two programs it needs)
#
# The peers are installed with apt-get when missing (for this benchmark only); they are never
# linked into Tornel.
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
notes=(220 261.63 329.63 392)
"$ours" tone "$work/sine.wav" 30 440
"$ours" tone "$work/chord.wav" 30 "${notes[@]}"
original_step=$("$ours" step "$work/song.wav")

# CPU seconds (user + system) of one command.
cpu() {
    local TIMEFORMAT='%3U %3S' t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk '{printf "%.3f", $1 + $2}' <<<"$t"
}

# The command that stretches $2 into $3 at tempo $4 percent, for the tool $1.
run() {
    local tool=$1 in=$2 out=$3 pct=$4 mult
    mult=$(awk -v p="$pct" 'BEGIN{printf "%.6f", 1 + p / 100}')
    case $tool in
        tornel) "$ours" stretch "$in" "$out" "$pct" ;;
        soundstretch) soundstretch "$in" "$out" "-tempo=$pct" ;;
        rubberband-R2) rubberband -T "$mult" "$in" "$out" ;;
        rubberband-R3) rubberband -3 -T "$mult" "$in" "$out" ;;
    esac
}

tools=(tornel soundstretch rubberband-R2 rubberband-R3)
printf '%-14s %6s %7s %7s %8s %10s %9s %6s\n' tool tempo "cpu s" "/sstr" cents "ripple dB" "chord dB" step
for pct in +8 -8 +20 -20; do
    declare -A seconds=()
    # Interleaved: every tool once, twice over; the smaller time of each counts.
    for round in 1 2; do
        for tool in "${tools[@]}"; do
            s=$(cpu run "$tool" "$work/song.wav" "$work/out-$tool.wav" "$pct")
            if [[ -z ${seconds[$tool]:-} ]] || awk -v a="$s" -v b="${seconds[$tool]}" 'BEGIN{exit !(a < b)}'; then
                seconds[$tool]=$s
            fi
        done
    done
    for tool in "${tools[@]}"; do
        run "$tool" "$work/sine.wav" "$work/sine-out.wav" "$pct" >/dev/null 2>&1
        run "$tool" "$work/chord.wav" "$work/chord-out.wav" "$pct" >/dev/null 2>&1
        cents=$("$ours" pitch "$work/sine-out.wav" 440 | awk '{print $1}')
        ripple=$("$ours" ripple "$work/sine-out.wav")
        chord=$("$ours" chord "$work/chord-out.wav" "${notes[@]}")
        step=$(awk -v a="$("$ours" step "$work/out-$tool.wav")" -v b="$original_step" 'BEGIN{printf "%.2f", a / b}')
        ratio=$(awk -v a="${seconds[$tool]}" -v b="${seconds[soundstretch]}" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }')
        printf '%-14s %5s%% %7s %7s %8s %10s %9s %6s\n' "$tool" "$pct" "${seconds[$tool]}" "$ratio" "$cents" "$ripple" "$chord" "$step"
    done
    unset seconds
done
echo "(cpu s: whole process, reading and writing WAV included, for the 180 s song; the smaller of two interleaved runs)"
printf 'tornel stretch alone at +8%%: %s s\n' "$("$ours" stretch "$work/song.wav" "$work/out.wav" 8)"

echo
printf '%-14s %16s %16s\n' "round trip" "length off ms" "level off dB"
original_frames=$(soxi -s "$work/song.wav")
original_level=$(sox "$work/song.wav" -n stats 2>&1 | awk '/RMS lev dB/{print $4}')
for tool in "${tools[@]}"; do
    run "$tool" "$work/song.wav" "$work/there.wav" +8 >/dev/null 2>&1
    run "$tool" "$work/there.wav" "$work/back.wav" -7.4074 >/dev/null 2>&1
    frames=$(soxi -s "$work/back.wav")
    level=$(sox "$work/back.wav" -n stats 2>&1 | awk '/RMS lev dB/{print $4}')
    printf '%-14s %16s %16s\n' "$tool" "$(awk -v a="$frames" -v b="$original_frames" 'BEGIN{printf "%.1f", (a - b) * 1000 / 44100}')" \
        "$(awk -v a="$level" -v b="$original_level" 'BEGIN{printf "%+.2f", a - b}')"
done
