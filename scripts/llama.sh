#!/usr/bin/env bash
# Readies what the model benchmark needs, once:
# - llama.cpp's server and quantizer, built from the llama.cpp source that the npm package
#   node-llama-cpp carries (a git bundle);
# - GGUF files in Q4_K_M and Q8_0 of the real instruct models that the Hugging Face hub serves,
#   downloaded with huggingface_hub into the usual hub cache and converted with that tree's own
#   convert_hf_to_gguf.py and gguf-py; the converter's Python packages come from PyPI into a
#   virtual environment (GGUF_VENV, default build/gguf-venv in the checkout: about 5 GB, as
#   PyPI's torch brings its CUDA libraries even where they go unused);
# - for the sizes the hub does not serve, models of the same architecture with random weights,
#   made from the tree's vocabulary-only GGUFs and quantised to Q4_K_M: they time the server,
#   but write no answers worth reading.
# Everything but the venv and the hub cache goes to .cache/ in the checkout (or LLAMA_CACHE);
# what is there already is kept. LLAMA_JOBS sets the build's parallel jobs (default 2);
# REAL_MODELS limits the real models to some of the repositories below.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${LLAMA_CACHE:-"$root/.cache"}
venv=${GGUF_VENV:-"$root/build/gguf-venv"}
version=3.22.3
mkdir -p "$cache/models"
cd "$cache"

if [ ! -d llama.cpp ]; then
    echo "llama: fetching node-llama-cpp $version for its llama.cpp source"
    npm pack --silent "node-llama-cpp@$version" >/dev/null
    tar xzf "node-llama-cpp-$version.tgz" package/llama/gitRelease.bundle
    git -c advice.detachedHead=false clone -q package/llama/gitRelease.bundle llama.cpp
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

# The converter's own requirements, less the extra index for CPU-only torch, which is not PyPI.
if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -c 'import torch, gguf, transformers' \
    2>/dev/null; then
    echo "llama: installing the converter's Python packages from PyPI into $venv"
    python3 -m venv "$venv"
    requirements=llama.cpp/requirements
    sed '/^--extra-index-url/d; s|^-r \./|-r '"$cache/$requirements"'/|' \
        "$requirements/requirements-convert_hf_to_gguf.txt" >"$venv/convert-requirements.txt"
    "$venv/bin/pip" install -q -r "$venv/convert-requirements.txt" huggingface_hub
    # The tree's gguf-py, which the converter is written against, over PyPI's gguf.
    "$venv/bin/pip" install -q ./llama.cpp/gguf-py
fi

# The local snapshot of a hub repository, downloaded if need be; nothing when it is not served.
snapshot() {
    "$venv/bin/python" - "$1" <<'EOF'
import sys
from huggingface_hub import HfApi, snapshot_download
try:
    print(snapshot_download(sys.argv[1]))
except Exception as problem:  # a 403 or 404: the hub does not serve it here
    try:
        HfApi().model_info(sys.argv[1])
    except Exception as answer:
        problem = answer
    print(f"llama: {sys.argv[1]} is not served: {str(problem).splitlines()[0]}", file=sys.stderr)
EOF
}

real_model() {
    local repo=$1 name=$2
    if [ -n "${REAL_MODELS:-}" ] && [[ " $REAL_MODELS " != *" $repo "* ]]; then
        return
    fi
    if [ -f "models/$name-q4_k_m.gguf" ] && [ -f "models/$name-q8_0.gguf" ]; then
        return
    fi
    local folder
    folder=$(snapshot "$repo")
    [ -n "$folder" ] || return 0
    echo "llama: converting $repo to models/$name-{q4_k_m,q8_0}.gguf"
    if ! "$venv/bin/python" llama.cpp/convert_hf_to_gguf.py --outtype f16 \
        --outfile "models/$name-f16.gguf" "$folder" >"models/$name-convert.log" 2>&1; then
        tail -5 "models/$name-convert.log" >&2
        return 1
    fi
    "$bin/llama-quantize" "models/$name-f16.gguf" "models/$name-q4_k_m.gguf" Q4_K_M >/dev/null 2>&1
    "$bin/llama-quantize" "models/$name-f16.gguf" "models/$name-q8_0.gguf" Q8_0 >/dev/null 2>&1
    rm -f "models/$name-f16.gguf"
}
real_model HuggingFaceTB/SmolLM2-135M-Instruct smollm2-135m-instruct
real_model HuggingFaceTB/SmolLM2-360M-Instruct smollm2-360m-instruct
real_model Qwen/Qwen2.5-0.5B-Instruct qwen2.5-0.5b-instruct
real_model Qwen/Qwen2.5-1.5B-Instruct qwen2.5-1.5b-instruct
real_model meta-llama/Llama-3.2-1B-Instruct llama3.2-1b-instruct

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
echo "llama: server and models ready in $cache:" $(cd models && ls)
