#!/usr/bin/env bash
# Runs a command on a private virtual X display (Xvfb on the first free display number) with
# DISPLAY set, and stops the display again, also when the command fails or the script is
# interrupted; exits with the command's status. The scripts and the tests start Xvfb only
# through it.
#
#   scripts/xvfb-env.sh [--screen WIDTHxHEIGHT] COMMAND [ARGS...]    (default 1280x1024)
set -uo pipefail

screen=1280x1024
if [ "${1:-}" = "--screen" ]; then
    screen=${2:-}
    shift 2 || true
fi
if [ $# -eq 0 ] || [ -z "$screen" ]; then
    echo "usage: $0 [--screen WIDTHxHEIGHT] COMMAND [ARGS...]" >&2
    exit 2
fi
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "xvfb-env: 'Xvfb' is missing; install xvfb (scripts/setup.sh does)" >&2
    exit 127
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/murmurline-xvfb.XXXXXX") || {
    echo "xvfb-env: cannot make a work directory" >&2
    exit 1
}
server_pid=""
. "$(dirname "$0")/command.sh"
stop_all() {
    local status=$?
    trap - EXIT INT TERM
    stop_command
    if [ -n "$server_pid" ]; then
        kill -TERM "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
    fi
    rm -rf "$work"
    exit "$status"
}
trap_all

# Xvfb writes the display number it took once it is ready; the read waits for it, and ends
# empty if the server exits first.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" >"$work/log" 2>&1 &
server_pid=$!
number=""
read -r number <"$work/display" || true
if [ -z "$number" ]; then
    echo "xvfb-env: Xvfb did not start:" >&2
    tail -n 20 "$work/log" >&2
    exit 1
fi
export DISPLAY=":$number"

run_command "$@"
