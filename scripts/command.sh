# Sourced by the scripts that run a command inside a private service (xvfb-env.sh, dbus-env.sh,
# pipewire-env.sh): the wrapped command, run so that a signal reaches the script's trap at once,
# and stopped before the service it needs. Each script defines stop_all, which calls
# stop_command first.
command_pid=""

# Ends the wrapped command if it still runs.
stop_command() {
    if [ -n "$command_pid" ] && kill -0 "$command_pid" 2>/dev/null; then
        kill -TERM "$command_pid" 2>/dev/null
        wait "$command_pid" 2>/dev/null
    fi
}

# stop_all on every way out, with the usual statuses for an interrupt and a termination.
trap_all() {
    trap stop_all EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# Runs the command in the background, keeping the script's standard input, and exits with its
# status.
run_command() {
    exec 3<&0
    "$@" <&3 3<&- &
    command_pid=$!
    exec 3<&-
    wait "$command_pid"
    status=$?
    command_pid=""
    exit "$status"
}
