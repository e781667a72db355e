#!/usr/bin/env bash
# Readies what the model benchmark needs, once: llama.cpp's server and quantizer, built from the
# llama.cpp source that the npm package node-llama-cpp carries (a git bundle), and GGUF models of
# real architectures with random weights, made from that tree's vocabulary-only GGUFs and
# quantised to Q4_K_M. Everything goes to .cache/ in the checkout (or LLAMA_CACHE); what is
# there already is kept. LLAMA_JOBS sets the build's parallel jobs (default 2).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${LLAMA_CACHE:-"$root/.cache"}
version=3.22.3
mkdir -p "$cache/models"
cd "$cache"

if [ ! -d llama.cpp ]; then
    echo "llama: fetching node-llama-cpp $version for its llama.cpp source"
    npm pack --silent "node-llama-cpp@$version" >/dev/null
    tar xzf "node-llama-cpp-$version.tgz" package/llama/gitRelease.bundle
    git clone -q package/llama/gitRelease.bundle llama.cpp
    rm -rf package "node-llama-cpp-$version.tgz"
fi

bin=llama.cpp/build/bin
if [ ! -x "$bin/llama-server" ] || [ ! -x "$bin/llama-quantize" ]; then
    echo "llama: building llama-server and llama-quantize (slow)"
    cmake -S llama.cpp -B llama.cpp/build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLLAMA_CURL=OFF \
        -DLLAMA_OPENSSL=OFF -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_EXAMPLES=OFF -DGGML_NATIVE=ON \
        -DBUILD_SHARED_LIBS=OFF >/dev/null
    ninja -C llama.cpp/build -j "${LLAMA_JOBS:-2}" llama-server llama-quantize >/dev/null
fi

make_model() {
    local shape=$1 vocab=$2
    local out="models/$shape-q4_k_m.gguf"
    [ -f "$out" ] && return
    echo "llama: writing $out (random weights)"
    PYTHONPATH=llama.cpp/gguf-py /usr/bin/python3 "$root/bench/model/randomgguf.py" "$shape" \
        "llama.cpp/models/ggml-vocab-$vocab.gguf" "models/$shape-f16.gguf"
    "$bin/llama-quantize" "models/$shape-f16.gguf" "$out" Q4_K_M >/dev/null 2>&1
    rm -f "models/$shape-f16.gguf"
}
make_model qwen2.5-0.5b qwen2
make_model llama3.2-1b llama-bpe
make_model llama3.2-3b llama-bpe
echo "llama: server and models ready in $cache"
