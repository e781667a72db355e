#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus and stops the bus again, also when the command
# fails or the script is interrupted; exits with the command's status. The scripts and the tests
# start a session bus only through it.
#
#   scripts/dbus-env.sh COMMAND [ARGS...]
#
# Exported for the command: DBUS_SESSION_BUS_ADDRESS and MURMURLINE_BUS_PID.
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi
if ! command -v dbus-daemon >/dev/null 2>&1; then
    echo "dbus-env: 'dbus-daemon' is missing; install dbus (scripts/setup.sh does)" >&2
    exit 127
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/murmurline-bus.XXXXXX") || {
    echo "dbus-env: cannot make a folder for the bus" >&2
    exit 1
}
chmod 700 "$folder"
bus_pid=""
. "$(dirname "$0")/command.sh"
stop_all() {
    local status=$?
    trap - EXIT INT TERM
    stop_command
    if [ -n "$bus_pid" ]; then
        kill -TERM "$bus_pid" 2>/dev/null
    fi
    rm -rf "$folder"
    exit "$status"
}
trap_all

export DBUS_SESSION_BUS_ADDRESS="unix:path=$folder/bus"
# With --fork, the pid is printed once the bus takes connections.
bus_pid=$(dbus-daemon --session --fork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" \
    --print-pid 2>"$folder/log") || {
    echo "dbus-env: dbus-daemon did not start: $(cat "$folder/log")" >&2
    exit 1
}
export MURMURLINE_BUS_PID="$bus_pid"

run_command "$@"
