#!/usr/bin/env bash
# Decoding a 10-minute MP3 through the plug-in chain (streamer, graph manager, FFmpeg) against
# `ffmpeg -f null` on the same file, in the same run. Prints both times (best of 3) and their
# ratio, which should stay at or below 1.25.
#
#   bench/decode.sh [BUILD_DIR]      (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target tornel-decodebench -j 2 >/dev/null
ours="$build/bin/tornel-decodebench"

work=$(mktemp -d "${TMPDIR:-/tmp}/tornel-decode-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Music-like material: a chord with a slow sweep over pink noise, 10 minutes, 192 kbit/s.
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "aevalsrc=0.2*sin(2*PI*220*t)+0.15*sin(2*PI*(330+30*sin(t/7))*t)|0.2*sin(2*PI*277*t)+0.1*sin(2*PI*440*t):s=44100:d=600" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:sample_rate=44100:duration=600" \
    -filter_complex "[1]aformat=channel_layouts=stereo[n];[0][n]amix=inputs=2:normalize=0" \
    -c:a libmp3lame -b:a 192k "$work/song.mp3"

best() { sort -n | head -1; }
theirs=$(for i in 1 2 3; do
    s=$(date +%s.%N)
    ffmpeg -nostdin -loglevel error -threads 1 -i "$work/song.mp3" -ar 44100 -ac 2 -f null - 
    e=$(date +%s.%N)
    echo "$e - $s" | bc -l
done | best)
mine=$(for i in 1 2 3; do "$ours" "$work/song.mp3" | cut -d' ' -f1; done | best)
printf 'ffmpeg -f null      %6.3f s\n' "$theirs"
printf 'plug-in chain       %6.3f s\n' "$mine"
printf 'ratio               %6.3f (limit 1.25)\n' "$(echo "$mine / $theirs" | bc -l)"
