#!/usr/bin/env bash
# Renders one `tornel-headless --clock test` script several times on a quiet machine and as many
# times again with `stress-ng --cpu 2` beside it, and fails unless every render is byte-identical.
# The script plays two decks (WAV, MP3 and WMA songs, so that both the in-place readers and the
# cached decoders are heard) through seeks to the end and back, a search, key lock, an effect, the
# crossfader and the recorder: everything whose timing could leak into the output.
#
#   tools/determinism.sh [BUILD_DIR] [RUNS]      (defaults: build, 4)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
runs=${2:-4}
bin=$build/bin
for program in tornel-headless tornel-songgen; do
    [ -x "$bin/$program" ] || { echo "determinism: $bin/$program is not built" >&2; exit 2; }
done
command -v stress-ng >/dev/null || { echo "determinism: stress-ng is not installed (tools/setup.sh)" >&2; exit 2; }

work=$(mktemp -d "$build/determinism.XXXXXX")
stress=
cleanup() {
    [ -n "$stress" ] && kill "$stress" 2>/dev/null && wait "$stress" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$bin/tornel-songgen" --tempo 124 --length 8 --seed 1 --output "$work/a.wav" >/dev/null
"$bin/tornel-songgen" --tempo 128 --length 240 --seed 3 --output "$work/long.mp3" >/dev/null
"$bin/tornel-songgen" --tempo 100 --length 200 --seed 4 --output "$work/long.wma" >/dev/null
cat >"$work/script.txt" <<EOF
load Player1 $work/long.mp3
load Player2 $work/long.wma
Player1.MainVolume = 100
Player2.MainVolume = 100
Player2.UseTempo
Player2.Pitch = 0.3
Player1.ProgressBar = 900
Player2.ProgressBar = 700
Player1.Play
Player2.Play
wait 500
Player1.ProgressBar = 999
Player2.ProgressBar = 100
Player1.Flanger.Enabled
wait 1500
Player1.Play
Player1.ProgressBar = 300
Player1.Play
Player2.SearchWheel = 0.5
wait 800
release Player2.SearchWheel
Recorder.Record
Players.CrossfaderPosition = 40
wait 1000
load Player1 $work/a.wav
Player1.ProgressBar = 990
Player1.Play
wait 700
Player1.ProgressBar = 1000
Player1.Play
Player2.ProgressBar = 1000
wait 500
Recorder.Record
print Player1.ViewSeconds
print Player2.ViewSeconds
EOF

# One render; prints the checksum of the rendered sound and of what the script printed.
render() {
    local n=$1 out
    out=$(XDG_CONFIG_HOME="$work/config$n" XDG_DATA_HOME="$work/data$n" XDG_CACHE_HOME="$work/cache$n" \
        "$bin/tornel-headless" --sound "wav:$work/out$n.wav" --clock test "$work/script.txt")
    echo "$(md5sum <"$work/out$n.wav" | cut -c1-32) $(md5sum <<<"$out" | cut -c1-32)"
    rm -f "$work/out$n.wav"
}

declare -A seen
for i in $(seq 1 "$runs"); do
    sum=$(render "quiet$i"); seen[$sum]+=" quiet$i"; echo "quiet  $i: $sum"
done
stress-ng --cpu 2 --timeout 600 >/dev/null 2>&1 &
stress=$!
sleep 1
for i in $(seq 1 "$runs"); do
    sum=$(render "loaded$i"); seen[$sum]+=" loaded$i"; echo "loaded $i: $sum"
done

if [ "${#seen[@]}" -ne 1 ]; then
    echo "determinism: FAILED, the renders differ:" >&2
    for sum in "${!seen[@]}"; do echo "  $sum:${seen[$sum]}" >&2; done
    exit 1
fi
echo "determinism: passed, $((runs * 2)) renders byte-identical with and without stress-ng --cpu 2"
