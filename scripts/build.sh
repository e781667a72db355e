#!/usr/bin/env bash
# Configures and builds Murmurline into DIR, by default build/ in the source tree:
#   scripts/build.sh [DIR] [CMAKE ARGS...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build"
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then
    dir=$1
    shift
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$dir" --parallel "${JOBS:-$(nproc)}"
