#!/usr/bin/env bash
# Runs the benchmarks and prints their tables: speech decoding, capture, the session end to end
# (delays, start of listening), a long session (CPU on speech and on silence, memory), the program with its window
# (start-up, memory while listening), recognition accuracy and the local model's answer times
# (scripts/bench-model.sh, on cores of its own: MODEL_CORES_4, MODEL_CORES_2). Those that play
# audio run inside a
# private headless PipeWire (scripts/pipewire-env.sh); the window benchmark on a virtual display
# (scripts/xvfb-env.sh) with Qt Quick's software renderer. Every benchmark is pinned to the cores in
# BENCH_CORES (default 0,1), so that figures from machines with more cores compare.
#
#   scripts/bench.sh [BUILD] [end-to-end arguments...]   for example: scripts/bench.sh build --rounds 2
#   BENCH_CORES=2,3 WINDOW_MINUTES=30 ENDURANCE_MINUTES=10 scripts/bench.sh build
# The accuracy benchmark takes its arguments from ACCURACY_ARGS, for example
#   ACCURACY_ARGS="--sets calls-flite --conditions clean,white-60" scripts/bench.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
shift || true
cores=${BENCH_CORES:-0,1}
window_minutes=${WINDOW_MINUTES:-30}
endurance_minutes=${ENDURANCE_MINUTES:-10}

"$here/setup.sh" --bench

for binary in bench_speech bench_capture bench_endtoend bench_endurance bench_window bench_accuracy bench_model; do
    if [ ! -x "$build/bench/$binary" ]; then
        echo "bench: $build/bench/$binary is missing; build it first (cmake --build $build)" >&2
        exit 1
    fi
done

echo "Cores: $cores of $(nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
echo "== Speech (PocketSphinx on flite speech) =="
taskset -c "$cores" "$build/bench/bench_speech"
echo "== Capture (PipeWire) =="
taskset -c "$cores" "$here/pipewire-env.sh" "$build/bench/bench_capture"
echo "== End to end (PipeWire, PocketSphinx, Coach) =="
taskset -c "$cores" "$here/pipewire-env.sh" "$build/bench/bench_endtoend" "$@"
echo "== A long session (PipeWire, PocketSphinx, Coach) =="
taskset -c "$cores" "$here/pipewire-env.sh" "$build/bench/bench_endurance" \
    --minutes "$endurance_minutes"
echo "== The window (software renderer) =="
QT_QUICK_BACKEND=software taskset -c "$cores" "$here/xvfb-env.sh" --screen 1280x1024 \
    "$here/pipewire-env.sh" "$build/bench/bench_window" --minutes "$window_minutes"
echo "== Accuracy (PocketSphinx on recorded and synthetic speech) =="
# shellcheck disable=SC2086
taskset -c "$cores" "$build/bench/bench_accuracy" ${ACCURACY_ARGS:-}
echo "== Local model (llama.cpp's server, through the Coach and LocalModel) =="
"$here/bench-model.sh" "$build"
