#!/usr/bin/env bash
# Installs the Debian packages Tornel builds, tests and runs with.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

packages=(
    # build and test
    cmake ninja-build g++ pkg-config ccache clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
    # GUI
    qt6-base-dev libqt6sql6-sqlite qt6-svg-dev qt6-tools-dev qt6-l10n-tools xvfb xauth imagemagick librsvg2-bin
    # sound
    libpulse-dev portaudio19-dev libasound2-dev pulseaudio pulseaudio-utils sox
    # decoding and tags
    ffmpeg libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
    # library
    libsqlite3-dev sqlite3
    # tags
    libtag1-dev
    # the live stream, and the server its tests run
    libshout3-dev icecast2
    # controller
    libhidapi-dev libevdev-dev libudev-dev
    # other sound servers for the real-server tests, and load for the soak benchmark
    pipewire pipewire-pulse wireplumber dbus jackd2 libjack-jackd2-dev stress-ng
    # driving the real window in the end-to-end tests
    xdotool x11-utils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all ${#packages[@]} packages present"
    exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
apt_opts=(-y -q -o DPkg::Lock::Timeout=600)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q -o DPkg::Lock::Timeout=600
"${sudo[@]}" apt-get install "${apt_opts[@]}" --no-install-recommends "${missing[@]}"
