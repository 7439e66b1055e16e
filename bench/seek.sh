#!/usr/bin/env bash
# Seeks over formats on the same song in the same run: a generated 3-minute song encoded as MP3,
# WMA, M4A, FLAC and Ogg, each opened through the decoding plug-in; 100 random seeks, each
# followed by a 16 KiB read. Prints the mean and worst time of each format and their ratio to
# the MP3's (goal: WMA within 5x), and the decoded length against ffmpeg's decode of the same
# file (goal: equal). That every seek lands on the very samples of a straight decode is the
# decoding tests' job (test_graphreel).
#
#   bench/seek.sh [BUILD_DIR]      (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target tornel-decodebench tornel-songgen -j 2 >/dev/null
ours="$build/bin/tornel-decodebench"

work=$(mktemp -d "${TMPDIR:-/tmp}/tornel-seek-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bin/tornel-songgen" --tempo 124 --key Am --length 180 --seed 1 --output "$work/song.wav" >/dev/null
declare -A codec=([mp3]="-c:a libmp3lame -b:a 192k" [wma]="-c:a wmav2 -b:a 128k" [m4a]="-c:a aac -b:a 160k"
                  [flac]="-c:a flac" [ogg]="-c:a libvorbis -q:a 5")
formats=(mp3 wma m4a flac ogg)
for f in "${formats[@]}"; do
    # shellcheck disable=SC2086
    ffmpeg -nostdin -loglevel error -y -i "$work/song.wav" ${codec[$f]} "$work/song.$f"
done

declare -A mean=() worst=() median=()
# Twice over, interleaved; the smaller figures of the two rounds count.
for round in 1 2; do
    for f in "${formats[@]}"; do
        read -r m w d < <("$ours" --seeks "$work/song.$f" 100)
        if [[ -z ${mean[$f]:-} ]] || awk -v a="$m" -v b="${mean[$f]}" 'BEGIN{exit !(a < b)}'; then mean[$f]=$m; fi
        if [[ -z ${worst[$f]:-} ]] || awk -v a="$w" -v b="${worst[$f]}" 'BEGIN{exit !(a < b)}'; then worst[$f]=$w; fi
        if [[ -z ${median[$f]:-} ]] || awk -v a="$d" -v b="${median[$f]}" 'BEGIN{exit !(a < b)}'; then median[$f]=$d; fi
    done
done
printf '%-6s %9s %9s %9s %9s %10s %14s %14s\n' format "mean ms" "median" "worst ms" "mean/mp3" "worst/mp3" "frames ours" "frames ffmpeg"
for f in "${formats[@]}"; do
    frames=$("$ours" "$work/song.$f" | awk '{print $2}')
    theirs=$(ffmpeg -nostdin -loglevel error -i "$work/song.$f" -f s16le -ac 2 -ar 44100 - | wc -c)
    printf '%-6s %9s %9s %9s %9s %10s %14s %14s\n' "$f" "${mean[$f]}" "${median[$f]}" "${worst[$f]}" \
        "$(awk -v a="${mean[$f]}" -v b="${mean[mp3]}" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }')" \
        "$(awk -v a="${worst[$f]}" -v b="${worst[mp3]}" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }')" \
        "$frames" "$((theirs / 4))"
done
