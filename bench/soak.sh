#!/usr/bin/env bash
# The soak: two decks with key lock and three effects each, the recorder on, for MINUTES minutes
# on a real sound server (a private PulseAudio with a null sink), while stress-ng keeps one core
# busy as a library scan would. Run once at each fill lead given; prints, per lead, the frames
# played as silence (dropouts) and the longest gap between fill passes.
#
#   bench/soak.sh [BUILD_DIR] [MINUTES] [LEAD_MS...]     (defaults: build, 10, 20 10 5)
#
# stress-ng is installed with apt-get when missing; nothing here is linked into Tornel.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
minutes=${2:-10}
shift $(($# > 2 ? 2 : $#)) || true
leads=("$@")
((${#leads[@]})) || leads=(20 10 5)
cmake --build "$build" --target tornel-headless tornel-songgen -j 2 >/dev/null

if ! command -v stress-ng >/dev/null; then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get install -y -o DPkg::Lock::Timeout=120 stress-ng >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tornel-soak-XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

seconds=$((minutes * 60 + 30))
"$build/bin/tornel-songgen" --tempo 124 --key Am --length "$seconds" --seed 1 --output "$work/a.wav" >/dev/null
"$build/bin/tornel-songgen" --tempo 128 --key Em --length "$seconds" --seed 2 --output "$work/b.wav" >/dev/null

export HOME="$work" XDG_RUNTIME_DIR="$work" PULSE_RUNTIME_PATH="$work/pulse" PULSE_SERVER="unix:$work/native"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export TORNEL_CAPTURE=null
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" \
    -L "module-null-sink sink_name=soak rate=48000 channels=2" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

printf '%-10s %-16s %-22s\n' "lead (ms)" "starved frames" "longest fill gap (ms)"
for lead in "${leads[@]}"; do
    mkdir -p "$XDG_CONFIG_HOME/Tornel"
    printf 'REGEDIT4\n\n[Software\\Quellan\\Tornel\\1.0\\System]\n"FillLeadMs"=dword:%08x\n' "$lead" \
        >"$XDG_CONFIG_HOME/Tornel/machine.reg"
    stress-ng --cpu 1 --timeout "$((minutes * 60 + 20))s" >/dev/null 2>&1 &
    load=$!
    out=$(
        {
            printf 'load Player1 %s\nload Player2 %s\n' "$work/a.wav" "$work/b.wav"
            for deck in Player1 Player2; do
                printf '%s.Flanger.Enabled\n%s.Echo.Enabled\n%s.Reverb.Enabled\n' "$deck" "$deck" "$deck"
            done
            printf 'Players.CrossfaderPosition = 0\nwait 2500\nRecorder.Record\nPlayer1.Play\nPlayer2.Play\n'
            printf 'wait %d\nprint Players.Underruns\nprint Players.LongestFillGap\nRecorder.Record\n' $((minutes * 60000))
        } | "$build/bin/tornel-headless" --sound pulse --clock real - 2>/dev/null
    )
    kill "$load" 2>/dev/null || true
    wait "$load" 2>/dev/null || true
    starved=$(sed -n 's/^Players.Underruns = //p' <<<"$out")
    gap=$(sed -n 's/^Players.LongestFillGap = //p' <<<"$out")
    printf '%-10s %-16s %-22s\n' "$lead" "${starved:-?}" "${gap:-?}"
done
