#!/usr/bin/env bash
# Measures how the start-up of the window depends on Qt's shader disk cache, and lists every
# file a run writes under a fresh home folder. It starts Murmurline with --smoke on a virtual X
# display, RUNS times with the cache as Qt keeps it and RUNS times with it turned off
# (QT_DISABLE_SHADER_DISK_CACHE), each way in a home folder of its own, and prints the mean time
# from process start to the end of the second frame (the first with the Desk's content) and the
# mean time the renderer spent drawing that frame. The first run of each way is not counted.
#
#   scripts/startup.sh [BUILD_DIR] [RUNS]      (default: build 10; pin with taskset if you like)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-10}"
binary="$build/src/murmurline"
if [ ! -x "$binary" ]; then
    echo "startup: no $binary; build first (scripts/build.sh ${1:-build})" >&2
    exit 1
fi

# On a virtual display of its own.
if [ -z "${MURMURLINE_STARTUP_DISPLAY:-}" ]; then
    MURMURLINE_STARTUP_DISPLAY=1 exec "$root/scripts/xvfb-env.sh" "$0" "$@"
fi
display="$DISPLAY"

work=$(mktemp -d "${TMPDIR:-/tmp}/murmurline-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One run: "<seconds to the second frame> <milliseconds drawing it>".
run() { # home, extra environment...
    local home=$1
    shift
    env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME HOME="$home" \
        DISPLAY="$display" QT_QPA_PLATFORM=xcb \
        QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true" \
        QT_MESSAGE_PATTERN="%{time process} %{message}" "$@" \
        "$binary" --smoke --model-url http://127.0.0.1:9/v1 2>&1 |
        grep 'frame rendered' | sed -n 2p |
        sed -E 's/^ *([0-9.]+) .*render=([0-9]+),.*/\1 \2/'
}

measure() { # label, extra environment...
    local label=$1
    shift
    local home="$work/home-${label// /-}"
    mkdir -p "$home"
    for i in $(seq 0 "$runs"); do
        if [ "$i" -eq 0 ]; then
            run "$home" "$@" >/dev/null
        else
            run "$home" "$@"
        fi
    done | awk -v label="$label" '{ t += $1; r += $2; n++ }
        END { if (n) printf "%-22s %3d runs: second frame after %4.0f ms, drawn in %5.1f ms\n",
                           label, n, 1000 * t / n, r / n }'
    echo "  files under the fresh home folder:"
    (cd "$home" && find . -type f | sed 's|^\./|    ~/|' | sed -E 's|/[0-9a-f]{40}$|/<40 hex digits>|' |
        sort | uniq -c)
}

measure "Qt shader cache on"
measure "Qt shader cache off" QT_DISABLE_SHADER_DISK_CACHE=1
