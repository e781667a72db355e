#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Murmurline needs; with
# --bench also the recordings, voices and decoder that only the accuracy benchmark uses.
# Does nothing when all are present; otherwise names what it installs.
set -euo pipefail

packages=(
    # build
    g++ cmake ninja-build pkg-config git lld clang-format
    # application, window and views
    qt6-base-dev qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-controls
    qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-templates
    qml6-module-qtqml-workerscript qml6-module-qtqml qt6-svg-dev
    libqt6svg6 qt6-qpa-plugins libxcb1-dev
    # waiting without blocking
    qcoro-qt6-dev
    # meeting audio
    libpipewire-0.3-dev
    # speech recognition; the client-call language model is built with IRSTLM
    libpocketsphinx-dev pocketsphinx-en-us irstlm
    # test audio and services (festival's kal voice is the speech tests' second synthesizer;
    # ffmpeg with libopus plays a voice through the meeting codec)
    flite festival festvox-kallpc16k pipewire pipewire-bin pipewire-pulse wireplumber ffmpeg
    pulseaudio-utils dbus
    # window tests and screenshots
    xvfb xauth xdotool imagemagick
    # packaging checks
    appstream desktop-file-utils dpkg-dev file
)

if [ "${1:-}" = "--bench" ]; then
    packages+=(
        # accuracy benchmark: one speaker's recorded prompts (G.722, decoded with ffmpeg) and
        # their transcripts, LibriVox utterances, festival's slt voice
        asterisk-core-sounds-en-g722 asterisk-core-sounds-en pocketsphinx-testdata
        festvox-us-slt-hts
    )
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all ${#packages[@]} packages are present"
    exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
