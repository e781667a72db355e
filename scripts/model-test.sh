#!/usr/bin/env bash
# The test with a real model: the smallest instruct model the Hugging Face hub serves (SmolLM2
# 135M Instruct, Q4_K_M, which scripts/llama.sh converts) in llama.cpp's llama-server on
# loopback, and build/bench/test_realmodel, which coaches a practice question through it in the
# real window. Not in the test suite: building llama.cpp would take CI more time than it has.
# The server is stopped again by its process id, whatever the test's outcome.
#
#   scripts/model-test.sh [BUILD]        MODEL_CORES=0-3 (default: all cores)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
cache=${LLAMA_CACHE:-"$here/../.cache"}
test=$build/bench/test_realmodel
if [ ! -x "$test" ]; then
    echo "model-test: $test is missing; build it first (cmake --build $build)" >&2
    exit 1
fi
REAL_MODELS=HuggingFaceTB/SmolLM2-135M-Instruct "$here/llama.sh"

name=smollm2-135m-instruct-q4_k_m
file="$cache/models/$name.gguf"
if [ ! -f "$file" ]; then
    echo "model-test: $file was not made (the hub did not serve the model?)" >&2
    exit 1
fi
cores=${MODEL_CORES:-0-$(($(nproc) - 1))}
# A free port on loopback, chosen by the kernel.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
log=$(mktemp)
taskset -c "$cores" "$cache/llama.cpp/build/bin/llama-server" -m "$file" --alias "$name" \
    --host 127.0.0.1 --port "$port" -c 4096 -np 1 >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$log"' EXIT

status=0
MURMURLINE_TEST_MODEL_URL="http://127.0.0.1:$port/v1" MURMURLINE_TEST_MODEL="$name" \
    QT_QPA_PLATFORM=offscreen "$test" || status=$?
if [ "$status" != 0 ]; then
    echo "model-test: failed; the server's last words:" >&2
    tail -20 "$log" >&2
fi
exit "$status"
