#!/usr/bin/env bash
# The model benchmark, on the models scripts/llama.sh makes:
# - real instruct models (SmolLM2 135M and 360M where the hub serves them; Q4_K_M and Q8_0):
#   the quality of their cards over the call sentences and the practice questions, with and
#   without a brief (bench_model --quality, then bench_modelwindow for the window), and their
#   answer times through the real Coach and LocalModel on 4 and on 2 pinned cores;
# - random-weight models of the sizes the hub does not serve (Qwen2.5 0.5B, Llama 3.2 1B and
#   3B, Q4_K_M): answer times only, for a fixed 120 tokens.
# llama.cpp's llama-server serves them all. With LLAMA_CPP_PYTHON=1 the real models' quality is
# also measured through PyPI's llama-cpp-python[server], installed into build/lcpp-venv.
#
#   scripts/bench-model.sh [BUILD]      MODEL_CORES_4=0-3 MODEL_CORES_2=0,1 QUESTIONS=3
#   QUALITY_CORES=4 QUALITY_THREADS=1   cores and threads of the quality runs
#   REAL="smollm2-135m-instruct-q4_k_m" RANDOM_SHAPES="qwen2.5-0.5b" scripts/bench-model.sh build
#   SHOW=10                             sentences whose cards are printed in full
#   PARTS="quality times"               which parts run (RANDOM_SHAPES="" leaves those out)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
cache=${LLAMA_CACHE:-"$here/../.cache"}
"$here/llama.sh"

server="$cache/llama.cpp/build/bin/llama-server"
answers=$(mktemp -d)
trap 'rm -rf "$answers"' EXIT
cores_of() {
    local list_var="MODEL_CORES_$1"
    echo "${!list_var:-$([ "$1" = 4 ] && echo 0-3 || echo 0,1)}"
}
real=${REAL:-$(cd "$cache/models" && ls -- *-instruct-q4_k_m.gguf *-instruct-q8_0.gguf 2>/dev/null |
    sed 's/\.gguf$//' | sort)}

echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
parts=" ${PARTS:-quality times} "
[[ $parts == *" quality "* ]] || real_quality=
echo "== The cards of real models (llama-server, a fixed seed) =="
for model in ${real_quality-$real}; do
    "$build/bench/bench_model" --server "$server" --model "$cache/models/$model.gguf" --real \
        --cores "${QUALITY_CORES:-$(cores_of 4)}" --threads "${QUALITY_THREADS:-4}" \
        --quality "$answers/$model.json" --show "${SHOW:-10}" --label "$model" ||
        echo "$model: did not finish"
done
if [ -x "$build/bench/bench_modelwindow" ] && ls "$answers"/*.json >/dev/null 2>&1; then
    "$build/bench/bench_modelwindow" "$answers"/*.json
fi

if [ "${LLAMA_CPP_PYTHON:-0}" = 1 ] && [[ $parts == *" quality "* ]]; then
    venv="$here/../build/lcpp-venv"
    if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -c 'import llama_cpp.server' 2>/dev/null
    then
        echo "== Installing llama-cpp-python[server] from PyPI (builds llama.cpp from source) =="
        python3 -m venv "$venv"
        start=$(date +%s)
        CMAKE_BUILD_PARALLEL_LEVEL=${LLAMA_JOBS:-2} "$venv/bin/pip" install -q \
            'llama-cpp-python[server]'
        echo "installed in $(($(date +%s) - start)) s"
    fi
    echo "== The cards of real models through llama-cpp-python's server =="
    for model in $real; do
        "$build/bench/bench_model" --python "$venv/bin/python" \
            --model "$cache/models/$model.gguf" --cores "${QUALITY_CORES:-$(cores_of 4)}" \
            --threads "${QUALITY_THREADS:-4}" --quality "$answers/python-$model.json" \
            --show "${SHOW:-10}" --label "$model, llama-cpp-python" ||
            echo "$model, llama-cpp-python: did not finish"
    done
fi

[[ $parts == *" times "* ]] || { echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"; exit 0; }
echo "== Answer times =="
echo "model, cores | warm-up | question | end of voice to model cards (s) | prompt tokens processed | tokens generated | server CPU"
for model in $real; do
    for cores in 4 2; do
        "$build/bench/bench_model" --server "$server" --model "$cache/models/$model.gguf" --real \
            --cores "$(cores_of $cores)" --threads "$cores" --questions "${QUESTIONS:-3}" \
            --label "$model, $cores cores" || echo "$model, $cores cores: did not finish"
    done
done
for model in ${RANDOM_SHAPES-qwen2.5-0.5b llama3.2-1b llama3.2-3b}; do
    # No --template: the Llama vocabulary carries no chat template, and this server's built-in
    # "llama3" one renders the messages to 4 tokens; its default (ChatML) keeps the whole prompt.
    for cores in 4 2; do
        "$build/bench/bench_model" --server "$server" --model "$cache/models/$model-q4_k_m.gguf" \
            --cores "$(cores_of $cores)" --threads "$cores" --questions "${QUESTIONS:-3}" \
            --label "$model (random weights), $cores cores" ||
            echo "$model, $cores cores: did not finish"
    done
done
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
