#!/usr/bin/env bash
# Runs a command against a private, headless PipeWire: its own runtime directory, session bus,
# pipewire, wireplumber, pipewire-pulse and a null sink as the default output. Everything it
# starts is stopped again, also when the command fails or the script is interrupted, and the
# script exits with the command's status.
#
#   scripts/pipewire-env.sh COMMAND [ARGS...]
#
# Exported for the command: XDG_RUNTIME_DIR, PIPEWIRE_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS,
# PULSE_SERVER, MURMURLINE_SINK (the null sink's name) and MURMURLINE_PIPEWIRE_PID.
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

# The daemons and the command share a private session bus: WirePlumber drops its connection at
# once without one.
if [ -z "${MURMURLINE_BUS_PID:-}" ]; then
    exec "$(dirname "$0")/dbus-env.sh" "$0" "$@"
fi

for binary in pipewire wireplumber pipewire-pulse pactl pw-cli; do
    if ! command -v "$binary" >/dev/null 2>&1; then
        echo "pipewire-env: '$binary' is missing; install pipewire, pipewire-bin, wireplumber," \
             "pipewire-pulse, pulseaudio-utils and dbus (scripts/setup.sh does)" >&2
        exit 127
    fi
done

runtime=$(mktemp -d "${TMPDIR:-/tmp}/murmurline-pipewire.XXXXXX") || {
    echo "pipewire-env: cannot make a runtime directory" >&2
    exit 1
}
chmod 700 "$runtime"
mkdir -m 700 "$runtime/config" "$runtime/state" "$runtime/pulse"

# Pids in start order; stopped in reverse.
started=()
. "$(dirname "$0")/command.sh"

stop_all() {
    local status=$?
    trap - EXIT INT TERM
    stop_command
    local index pid
    for ((index = ${#started[@]} - 1; index >= 0; index--)); do
        pid=${started[index]}
        kill -TERM "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$runtime"
    exit "$status"
}
trap_all

fail() {
    echo "pipewire-env: $*" >&2
    if [ -s "$runtime/log" ]; then
        echo "pipewire-env: daemon output:" >&2
        tail -n 20 "$runtime/log" >&2
    fi
    exit 1
}

# Nothing of a user's own session may leak in: sockets, servers and configuration all point
# into the private directory.
export XDG_RUNTIME_DIR="$runtime"
export PIPEWIRE_RUNTIME_DIR="$runtime"
export XDG_CONFIG_HOME="$runtime/config"
export XDG_STATE_HOME="$runtime/state"
export PULSE_RUNTIME_PATH="$runtime/pulse"
export PULSE_SERVER="unix:$runtime/pulse/native"
unset PIPEWIRE_REMOTE PIPEWIRE_CORE PULSE_SINK PULSE_SOURCE PULSE_COOKIE

start_daemon() {
    "$@" </dev/null >>"$runtime/log" 2>&1 &
    started+=("$!")
    # A daemon that a test kills on purpose is no news for the job table to print.
    disown "$!"
}

# Waits by the clock, not by a count of tries: on a busy machine each try itself takes long.
# The deadline only bounds a daemon that hangs.
wait_for() {
    local what=$1
    shift
    local deadline=$((SECONDS + 120))
    until "$@" >/dev/null 2>&1; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            fail "$what did not answer within 120 s"
        fi
        sleep 0.1
    done
}

start_daemon pipewire
pipewire_pid=${started[-1]}
wait_for "pipewire" pw-cli info 0
start_daemon wireplumber
start_daemon pipewire-pulse
wait_for "pipewire-pulse" pactl info

export MURMURLINE_SINK="murmurline_null"
pactl load-module module-null-sink sink_name="$MURMURLINE_SINK" >/dev/null \
    || fail "cannot load the null sink"
# Until WirePlumber has published its default-device metadata, pipewire-pulse answers "Not
# supported"; on a busy machine that can take seconds.
wait_for "the default sink setting" pactl set-default-sink "$MURMURLINE_SINK"
# WirePlumber must have taken the sink up before streams can be linked to it.
wait_for "the null sink" sh -c "pactl get-default-sink | grep -qx '$MURMURLINE_SINK'"
export MURMURLINE_PIPEWIRE_PID="$pipewire_pid"

run_command "$@"
