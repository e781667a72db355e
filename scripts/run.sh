#!/usr/bin/env bash
# Installs what building and running need, builds and starts Murmurline. Arguments go to the
# program (for example --model NAME).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" --run
"$root/scripts/build.sh" "$root/build" -DMURMURLINE_TESTS=OFF -DMURMURLINE_BENCH=OFF
exec "$root/build/src/murmurline" "$@"
