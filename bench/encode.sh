#!/usr/bin/env bash
# The CPU a recording costs in each encoded format: the recorder's writer (tornel-encodebench,
# fed in the recorder's 200 ms blocks) against `ffmpeg` encoding the same 3 minutes of audio with
# the same encoder and settings, one thread each, in the same run. Prints the CPU seconds (user +
# system, best of 3) of both and their ratio, which should stay at or below 1.1.
#
#   bench/encode.sh [BUILD_DIR]      (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target tornel-encodebench -j 1 >/dev/null
ours="$build/bin/tornel-encodebench"

work=$(mktemp -d "${TMPDIR:-/tmp}/tornel-encode-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Music-like material: a chord with a slow sweep over pink noise, 3 minutes.
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "aevalsrc=0.2*sin(2*PI*220*t)+0.15*sin(2*PI*(330+30*sin(t/7))*t)|0.2*sin(2*PI*277*t)+0.1*sin(2*PI*440*t):s=44100:d=180" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:sample_rate=44100:duration=180" \
    -filter_complex "[1]aformat=channel_layouts=stereo[n];[0][n]amix=inputs=2:normalize=0" \
    -f s16le -ac 2 "$work/in.raw"

cpu() { # the CPU seconds of a command
    local TIMEFORMAT='%U %S'
    { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }'
}
best() { sort -n | head -1; }

printf '%-8s %10s %10s %8s\n' format ffmpeg tornel ratio
#        name   quality  ffmpeg's encoder options                      extension
while read -r name quality options ext; do
    theirs=$(for i in 1 2 3; do
        cpu ffmpeg -nostdin -loglevel error -y -threads 1 -f s16le -ar 44100 -ac 2 -i "$work/in.raw" \
            ${options//,/ } "$work/theirs.$ext"
    done | best)
    mine=$(for i in 1 2 3; do cpu "$ours" "$name" "$quality" "$work/in.raw" "$work/mine.$ext"; done | best)
    printf '%-8s %9.3fs %9.3fs %8.3f\n' "$name" "$theirs" "$mine" "$(echo "$mine / $theirs" | bc -l)"
done <<'TABLE'
flac   5    -c:a,flac,-compression_level,5        flac
mp3    320  -c:a,libmp3lame,-b:a,320k              mp3
vorbis 6    -c:a,libvorbis,-q:a,6                  ogg
opus   160  -c:a,libopus,-b:a,160k,-ar,48000       opus
TABLE
echo "limit 1.1"
