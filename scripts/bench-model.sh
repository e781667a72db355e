#!/usr/bin/env bash
# The model benchmark: llama.cpp's server with Qwen2.5 0.5B, Llama 3.2 1B and 3B (Q4_K_M,
# random weights; scripts/llama.sh makes them) on 4 and on 2 pinned cores, timed through the real
# Coach and LocalModel by bench_model. Prints one table row per question.
#
#   scripts/bench-model.sh [BUILD]          MODEL_CORES_4=0-3 MODEL_CORES_2=0,1 QUESTIONS=3
#   MODELS="qwen2.5-0.5b" scripts/bench-model.sh build
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
cache=${LLAMA_CACHE:-"$here/../.cache"}
"$here/llama.sh"

server="$cache/llama.cpp/build/bin/llama-server"
echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "model, cores | warm-up | question | end of voice to model cards (s) | prompt tokens processed | 120 tokens generated | server CPU"
for model in ${MODELS:-qwen2.5-0.5b llama3.2-1b llama3.2-3b}; do
    # No --template: the Llama vocabulary carries no chat template, and this server's built-in
    # "llama3" one renders the messages to 4 tokens; its default (ChatML) keeps the whole prompt.
    for cores in 4 2; do
        list_var="MODEL_CORES_$cores"
        list=${!list_var:-$([ "$cores" = 4 ] && echo 0-3 || echo 0,1)}
        "$build/bench/bench_model" --server "$server" --model "$cache/models/$model-q4_k_m.gguf" \
            --cores "$list" --threads "$cores" --questions "${QUESTIONS:-3}" \
            --label "$model, $cores cores" || echo "$model, $cores cores: did not finish"
    done
done
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
