#!/usr/bin/env bash
# Takes pictures of the Desk in its main states on a virtual X display and saves them as
# docs/screenshots/{empty,practice,picker,live,nothing,error}.png. It drives the real program with
# the mouse, so the click positions below follow the Desk's layout at its first-run size.
#
#   scripts/screenshots.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# Positions inside the window (the menu bar included) at its default 398 x 655 content.
chip_x=90
chip_y=356
action_x=199
action_y=614
consent_x=33
consent_y=282

shoot() { # window name
    sleep 1.5
    import -window "$1" "$out/$2.png"
    echo "screenshots: $out/$2.png"
}

click() { # window x y
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

start_app() {
    "$shots_binary" --model-url http://127.0.0.1:9/v1 >>"$work/app.log" 2>&1 &
    app_pid=$!
    window=""
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^Murmurline$' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        echo "screenshots: the window did not appear; see $work/app.log" >&2
        cat "$work/app.log" >&2
        exit 1
    fi
}

stop_app() {
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
}

# Inside a private PipeWire: the picker with nothing playing yet; then, with two applications
# playing: empty, practice cards, picker.
with_audio() {
    start_app
    click "$window" "$action_x" "$action_y"
    shoot "$window" nothing
    stop_app

    python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1); out.setsampwidth(2); out.setframerate(16000)
    out.writeframes(b"".join(struct.pack("<h", int(800 * math.sin(i / 8.0)))
                             for i in range(16000 * 90)))
PY
    # The client's side of the call: a question spoken by flite, again and again.
    flite -t "Could you include our second location as well? We would like both sites done by \
the end of May." -o "$work/said.wav"
    python3 - "$work/said.wav" "$work/call.wav" <<'PY'
import sys, wave
with wave.open(sys.argv[1]) as said:
    params, frames = said.getparams(), said.readframes(said.getnframes())
pause = b"\0\0" * int(params.framerate * 0.4)
with wave.open(sys.argv[2], "wb") as out:
    out.setparams(params)
    out.writeframes((frames + pause) * 12)
PY
    pw-play -P '{ application.name = "Zoom Workplace" }' "$work/call.wav" >/dev/null 2>&1 &
    local zoom=$!
    pw-play -P '{ application.name = "Firefox" }' "$work/tone.wav" >/dev/null 2>&1 &
    local firefox=$!
    sleep 1

    start_app
    shoot "$window" empty
    click "$window" "$chip_x" "$chip_y"
    shoot "$window" practice
    click "$window" "$action_x" "$action_y"
    sleep 1
    click "$window" "$consent_x" "$consent_y"
    shoot "$window" picker
    # Ctrl+L starts listening once consent is given; the question is heard and coached.
    xdotool key --window "$window" ctrl+l
    sleep 11
    shoot "$window" live
    stop_app
    kill -TERM "$zoom" "$firefox" 2>/dev/null || true
    wait "$zoom" "$firefox" 2>/dev/null || true
}

# With no audio service to reach: the error line.
without_audio() {
    local runtime
    runtime=$(mktemp -d "$work/runtime.XXXXXX")
    chmod 700 "$runtime"
    # A session bus that is not there: the window never meets a Murmurline of the user's.
    XDG_RUNTIME_DIR="$runtime" PIPEWIRE_RUNTIME_DIR="$runtime" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/no-bus" start_app
    click "$window" "$action_x" "$action_y"
    shoot "$window" error
    stop_app
}

if [ "${1:-}" = "--with-audio" ]; then
    with_audio
    exit 0
fi
if [ "${1:-}" = "--on-display" ]; then
    trap 'if [ -n "${app_pid:-}" ]; then kill -TERM "$app_pid" 2>/dev/null || true; fi' EXIT
    # A settings folder of its own, so the window opens at its first-run size and place.
    export XDG_CONFIG_HOME="$work/config"
    export QT_QPA_PLATFORM=xcb
    "$root/scripts/pipewire-env.sh" "$0" --with-audio
    without_audio
    exit 0
fi

build="$(cd "${1:-$root/build}" && pwd)"
shots_binary="$build/src/murmurline"
if [ ! -x "$shots_binary" ]; then
    echo "screenshots: no $shots_binary; build first (scripts/build.sh ${1:-build})" >&2
    exit 1
fi
for tool in xdotool import pw-play python3 flite; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "screenshots: '$tool' is missing; scripts/setup.sh installs it" >&2
        exit 127
    fi
done

out="$root/docs/screenshots"
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/murmurline-shots.XXXXXX")
trap 'rm -rf "$work"' EXIT
export shots_binary work out
"$root/scripts/xvfb-env.sh" --screen 1024x800 "$0" --on-display
