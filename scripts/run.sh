#!/usr/bin/env bash
# Sets up, builds and starts Murmurline. Arguments go to the program (for example --model NAME).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DMURMURLINE_TESTS=OFF -DMURMURLINE_BENCH=OFF
exec "$root/build/src/murmurline" "$@"
