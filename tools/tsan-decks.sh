#!/usr/bin/env bash
# Two decks whose songs end every few seconds, under ThreadSanitizer: tornel-headless (built with
# -DTORNEL_TSAN=ON) plays short songs on both decks, once loaded one by one and once from both
# playlists in continuous play, so that a song's end loads the next one while the other deck
# plays; with seeks near the end, searches (each step a jump in the ring), key lock, an effect,
# crossfader moves and the recorder. Each script runs under the real clock (the decks' timer
# threads and the mixer's thread at work) and under the test clock. Any report fails the run.
#
#   tools/tsan-decks.sh [BUILD_DIR]      (default: build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-tsan}" && pwd)
bin=$build/bin
for program in tornel-headless tornel-songgen; do
    [ -x "$bin/$program" ] || { echo "tsan-decks: $bin/$program is not built" >&2; exit 2; }
done
work=$(mktemp -d "$build/tsan-decks.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$bin/tornel-songgen" --tempo 124 --length 3 --seed 1 --output "$work/a.wav" >/dev/null
"$bin/tornel-songgen" --tempo 97 --length 4 --seed 2 --output "$work/b.wav" >/dev/null
"$bin/tornel-songgen" --tempo 110 --length 2 --seed 5 --output "$work/c.mp3" >/dev/null
printf '#EXTM3U\n%s\n%s\n%s\n' "$work/a.wav" "$work/c.mp3" "$work/b.wav" >"$work/list.m3u"

# Songs loaded by the script, ending while the script waits.
{
    for round in 1 2 3 4 5 6; do
        echo "load Player1 $work/a.wav"
        echo "load Player2 $work/b.wav"
        echo "Player1.Play"
        echo "Player2.Play"
        echo "Players.CrossfaderPosition = $(( (round % 3 - 1) * 50 ))"
        echo "wait 4500"
    done
} >"$work/ends.txt"

# Both playlists in continuous play: each song's end loads the next on its deck.
{
    echo "choose $work/list.m3u"
    echo "PlayList1.Load"
    echo "choose $work/list.m3u"
    echo "PlayList2.Load"
    echo "Player2.UseTempo"
    echo "Player2.Pitch = 0.4"
    echo "Player1.Flanger.Enabled"
    echo "Recorder.Record"
    echo "Player1.Play"
    echo "Player2.Play"
    for round in 1 2 3 4 5 6 7 8; do
        echo "wait 1700"
        echo "Players.CrossfaderPosition = $(( (round % 3 - 1) * 50 ))"
        echo "Player$(( round % 2 + 1 )).ProgressBar = 950"
        echo "wait 900"
        echo "Player1.SearchWheel = -0.3"
        echo "wait 300"
        echo "release Player1.SearchWheel"
        echo "print Player1.ViewTrack"
    done
    echo "Recorder.Record"
} >"$work/lists.txt"

failed=0
for script in ends lists; do
    for clock in real test; do
        log=$work/report-$script-$clock
        start=$(date +%s)
        status=0
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=66 log_path=$log" \
            XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
            timeout -s KILL 600 "$bin/tornel-headless" --sound null --clock "$clock" "$work/$script.txt" \
            >"$work/out-$script-$clock" 2>"$work/err-$script-$clock" || status=$?
        if [ "$status" -ne 0 ] || ls "$log".* >/dev/null 2>&1; then
            echo "tsan-decks: $script.txt under --clock $clock FAILED (exit $status)" >&2
            cat "$work/err-$script-$clock" >&2
            cat "$log".* >&2 2>/dev/null || true
            failed=1
        else
            echo "tsan-decks: $script.txt under --clock $clock: no report ($(( $(date +%s) - start )) s)"
        fi
    done
done
exit $failed
