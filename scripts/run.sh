#!/usr/bin/env bash
# Installs what building and running need, builds and starts Murmurline. Arguments go to the
# program (for example --model NAME).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" --run
"$root/scripts/build.sh" "$root/build" -DMURMURLINE_TESTS=OFF -DMURMURLINE_BENCH=OFF
# The speech model chosen (the default unless one is set), unless it is there already. Without it
# Murmurline listens with PocketSphinx alone, so a failed download does not stop the start.
if ! "$root/build/src/murmurline" --download-speech-model; then
    echo "run.sh: the speech model could not be downloaded; Murmurline listens with PocketSphinx" \
        "alone until it is (murmurline --download-speech-model)." >&2
fi
exec "$root/build/src/murmurline" "$@"
