#!/usr/bin/env bash
# Runs the benchmarks and prints their tables. Those that play audio run inside a private
# headless PipeWire (scripts/pipewire-env.sh). Arguments after the build folder go to the
# end-to-end benchmark, for example:  scripts/bench.sh build --minutes 2
# The accuracy benchmark takes its arguments from ACCURACY_ARGS, for example
#   ACCURACY_ARGS="--sets calls-flite --conditions clean,white-60" scripts/bench.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
shift || true

"$here/setup.sh" --bench

for binary in bench_capture bench_endtoend bench_accuracy; do
    if [ ! -x "$build/bench/$binary" ]; then
        echo "bench: $build/bench/$binary is missing; build it first (cmake --build $build)" >&2
        exit 1
    fi
done

echo "== Capture (PipeWire) =="
"$here/pipewire-env.sh" "$build/bench/bench_capture"
echo "== End to end (PipeWire, PocketSphinx, Coach) =="
"$here/pipewire-env.sh" "$build/bench/bench_endtoend" "$@"
echo "== Accuracy (PocketSphinx on recorded and synthetic speech) =="
# shellcheck disable=SC2086
"$build/bench/bench_accuracy" ${ACCURACY_ARGS:-}
