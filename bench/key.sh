#!/usr/bin/env bash
# Key detection against its peer on real songs (Debian's game-music packages asc-music and
# hyperrogue-music), in the same run: each song and its copies pitch-shifted by -2, +1 and +3
# semitones (rubberband -3 -p N, tempo kept). Prints, for tornel-analyse and for essentia.js
# 0.1.3 (KeyExtractor, "edma" profile, run under node; a peer for this benchmark only, never
# linked):
#  - how often the key of a shifted copy is the original's key moved by N (consistency);
#  - on the originals, how the two agree: exact, a fifth apart, relative, parallel, and the
#    MIREX-weighted score (1, 0.5, 0.3, 0.2);
#  - tornel-analyse's speed over all files (tempo, beats and key in one decode pass) in times
#    real time (CPU time), and tornel-keybench's share of the key in the analysis.
#
#   bench/key.sh [BUILD_DIR] [MAX_SONGS]      (default: build, 40 songs)
#
# Installs what it needs when missing: the Debian packages with apt-get, essentia.js with npm into
# a scratch folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
max=${2:-40}
cmake --build "$build" --target tornel-analyse tornel-keybench riffle mappers backspin graphreel sinklet -j 2 >/dev/null
ours="$build/bin/tornel-analyse"

need=()
for p in asc-music hyperrogue-music rubberband-cli; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if ((${#need[@]})); then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get install -y -o DPkg::Lock::Timeout=120 "${need[@]}" >/dev/null
fi
peer=${ESSENTIA_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tornel-bench/essentia}
if [[ ! -d "$peer/node_modules/essentia.js" ]]; then
    mkdir -p "$peer"
    (cd "$peer" && npm install --no-audit --no-fund essentia.js@0.1.3 >/dev/null)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tornel-key-XXXXXX")
trap 'rm -rf "$work"' EXIT

mapfile -t songs < <( (dpkg -L asc-music hyperrogue-music | grep -Ei '/music/.*\.(ogg|mp3|flac|wav)$') | sort | head -n "$max")
echo "${#songs[@]} songs"

# Key number 0..23 (C major 0 .. B major 11, C minor 12 .. B minor 23) of "X major|minor".
keynum() {
    awk -v k="$1" -v m="$2" 'BEGIN{
        split("C C# D Eb E F F# G Ab A Bb B", n, " ");
        alt["Db"]="C#"; alt["D#"]="Eb"; alt["Gb"]="F#"; alt["G#"]="Ab"; alt["A#"]="Bb";
        if (k in alt) k = alt[k];
        r = -1; for (i = 1; i <= 12; i++) if (n[i] == k) r = i - 1;
        if (r < 0) { print -1; exit }
        print r + (m == "minor" ? 12 : 0) }'
}

i=0
: >"$work/ours.txt"
: >"$work/peer.txt"
for song in "${songs[@]}"; do
    i=$((i + 1))
    base="$work/s$i"
    ffmpeg -nostdin -loglevel error -y -i "$song" -ar 44100 -ac 2 "$base.wav"
    for n in -2 1 3; do rubberband -3 -p "$n" "$base.wav" "$base.p$n.wav" >/dev/null 2>&1; done
    for f in "$base.wav" "$base.p-2.wav" "$base.p1.wav" "$base.p3.wav"; do
        ffmpeg -nostdin -loglevel error -y -i "$f" -ac 1 -f f32le "${f%.wav}.f32"
    done
done

# Ours: every file in one run, CPU time measured.
files=("$work"/s*.wav)
TIMEFORMAT='%3U %3S'
cpu=$( { time "$ours" "${files[@]}" >"$work/ours.txt" 2>/dev/null; } 2>&1 )
seconds=0
for f in "${files[@]}"; do
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
    seconds=$(awk -v a="$seconds" -v b="$d" 'BEGIN{print a + b}')
done
NODE_PATH="$peer/node_modules" node "$root/bench/essentia-key.js" "$work"/s*.f32 >"$work/peer.txt"

# One line a file: name, our key number, the peer's key number.
while read -r line; do
    file=${line##* }
    key=$(sed -n 's/.*  key \([A-G][#b]*\) \(major\|minor\) .*/\1 \2/p' <<<"$line")
    [[ -z "$key" ]] && { echo "$(basename "$file" .wav) -1"; continue; }
    echo "$(basename "$file" .wav) $(keynum $key)"
done <"$work/ours.txt" | sort >"$work/ours.k"
while read -r k m s file; do echo "$(basename "$file" .f32) $(keynum "$k" "$m")"; done <"$work/peer.txt" | sort >"$work/peer.k"

join "$work/ours.k" "$work/peer.k" | awk -v cpu="$cpu" -v seconds="$seconds" '
function tr(k, n) { if (k < 0) return -1; return (k >= 12 ? 12 : 0) + ((k % 12) + n + 120) % 12 }
function mirex(a, b,  ra, rb, ma, mb) {
    if (a < 0 || b < 0) return "none"; if (a == b) return "exact";
    ra = a % 12; rb = b % 12; ma = a >= 12; mb = b >= 12;
    if (ma == mb && ((ra - rb + 12) % 12 == 7 || (rb - ra + 12) % 12 == 7)) return "fifth";
    if (!ma && mb && (ra + 9) % 12 == rb) return "relative";
    if (ma && !mb && (rb + 9) % 12 == ra) return "relative";
    if (ra == rb) return "parallel";
    return "other" }
{ split($1, p, "."); song = p[1]; shift = (p[2] == "" ? 0 : substr(p[2], 2) + 0);
  ours[song, shift] = $2; peer[song, shift] = $3; if (shift == 0) names[song] = 1 }
END {
    n = 0; for (s in names) n++;
    for (s in names) for (k = 0; k < 3; k++) { split("-2 1 3", sh, " "); d = sh[k + 1];
        total++;
        if (ours[s, 0] >= 0 && ours[s, d] == tr(ours[s, 0], d)) okOurs++;
        if (peer[s, 0] >= 0 && peer[s, d] == tr(peer[s, 0], d)) okPeer++ }
    printf "consistency under pitch shifts (-2, +1, +3): tornel %d of %d (%.1f %%), essentia.js %d of %d (%.1f %%)\n",
        okOurs, total, 100 * okOurs / total, okPeer, total, 100 * okPeer / total;
    for (s in names) { c[mirex(ours[s, 0], peer[s, 0])]++ }
    score = (c["exact"] + 0.5 * c["fifth"] + 0.3 * c["relative"] + 0.2 * c["parallel"]) / n;
    printf "agreement with essentia.js on %d originals: exact %d, fifth %d, relative %d, parallel %d, other %d, no key %d; MIREX-weighted %.3f\n",
        n, c["exact"], c["fifth"], c["relative"], c["parallel"], c["other"], c["none"], score;
    split(cpu, t, " ");
    printf "tornel-analyse: %.0f s of audio in %.2f s CPU: %.0fx real time (tempo, beats and key, decoding included)\n",
        seconds, t[1] + t[2], seconds / (t[1] + t[2]) }'
"$build/bin/tornel-keybench" 120 | tail -3
