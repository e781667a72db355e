#!/usr/bin/python3
"""Writes a GGUF model of a real architecture and size with random weights.

The tokenizer (and, where it has one, the chat template) comes from one of the vocabulary-only
GGUF files in llama.cpp's source tree; the weights are random F16 values, so the file is only
good for timing: compute time does not depend on what the weights are. Quantise the result with
llama-quantize to get the layout a user downloads.

    randomgguf.py SHAPE VOCAB.gguf OUT.gguf      SHAPE: qwen2.5-0.5b, llama3.2-1b or llama3.2-3b
"""
import sys

import numpy as np
from gguf import GGUFReader, GGUFValueType, GGUFWriter

# The published hyperparameters of each model; both have tied input and output embeddings.
SHAPES = {
    "qwen2.5-0.5b": dict(arch="qwen2", embd=896, layers=24, heads=14, kv=2, ff=4864,
                         theta=1000000.0, eps=1e-6, ctx=32768, bias=True),
    "llama3.2-1b": dict(arch="llama", embd=2048, layers=16, heads=32, kv=8, ff=8192,
                        theta=500000.0, eps=1e-5, ctx=131072, bias=False),
    "llama3.2-3b": dict(arch="llama", embd=3072, layers=28, heads=24, kv=8, ff=8192,
                        theta=500000.0, eps=1e-5, ctx=131072, bias=False),
}


def copy_tokenizer(reader, writer):
    for key, field in reader.fields.items():
        if not key.startswith("tokenizer."):
            continue
        kind = field.types[0]
        if kind == GGUFValueType.ARRAY:
            writer.add_array(key, field.contents())
        elif kind == GGUFValueType.STRING:
            writer.add_string(key, field.contents())
        else:
            writer.add_key_value(key, field.contents(), kind)
    tokens = reader.fields["tokenizer.ggml.tokens"]
    return len(tokens.data)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in SHAPES:
        sys.exit(__doc__)
    name, vocab_path, out_path = sys.argv[1:]
    shape = SHAPES[name]
    arch = shape["arch"]
    reader = GGUFReader(vocab_path)
    if reader.fields["general.architecture"].contents() != arch:
        sys.exit(f"{vocab_path} is not a {arch} vocabulary")

    writer = GGUFWriter(out_path, arch)
    writer.add_name(f"{name} (random weights)")
    vocab = copy_tokenizer(reader, writer)
    embd, heads, kv = shape["embd"], shape["heads"], shape["kv"]
    head_dim = embd // heads
    writer.add_block_count(shape["layers"])
    writer.add_context_length(shape["ctx"])
    writer.add_embedding_length(embd)
    writer.add_feed_forward_length(shape["ff"])
    writer.add_head_count(heads)
    writer.add_head_count_kv(kv)
    writer.add_rope_freq_base(shape["theta"])
    writer.add_layer_norm_rms_eps(shape["eps"])
    writer.add_rope_dimension_count(head_dim)
    writer.add_vocab_size(vocab)
    writer.add_file_type(1)  # mostly F16

    # Row-major numpy shapes: (rows, columns) is GGUF's (columns, rows).
    tensors = [("token_embd.weight", (vocab, embd), np.float16)]
    for i in range(shape["layers"]):
        block = f"blk.{i}."
        tensors += [
            (block + "attn_norm.weight", (embd,), np.float32),
            (block + "attn_q.weight", (heads * head_dim, embd), np.float16),
            (block + "attn_k.weight", (kv * head_dim, embd), np.float16),
            (block + "attn_v.weight", (kv * head_dim, embd), np.float16),
            (block + "attn_output.weight", (embd, heads * head_dim), np.float16),
            (block + "ffn_norm.weight", (embd,), np.float32),
            (block + "ffn_gate.weight", (shape["ff"], embd), np.float16),
            (block + "ffn_up.weight", (shape["ff"], embd), np.float16),
            (block + "ffn_down.weight", (embd, shape["ff"]), np.float16),
        ]
        if shape["bias"]:
            tensors += [
                (block + "attn_q.bias", (heads * head_dim,), np.float32),
                (block + "attn_k.bias", (kv * head_dim,), np.float32),
                (block + "attn_v.bias", (kv * head_dim,), np.float32),
            ]
    tensors.append(("output_norm.weight", (embd,), np.float32))

    for tensor, dims, dtype in tensors:
        count = int(np.prod(dims))
        writer.add_tensor_info(tensor, dims, np.dtype(dtype), count * np.dtype(dtype).itemsize)
    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_ti_data_to_file()

    rng = np.random.default_rng(1)
    for tensor, dims, dtype in tensors:
        if tensor.endswith("norm.weight"):
            data = np.ones(dims, dtype=dtype)
        elif tensor.endswith(".bias"):
            data = np.zeros(dims, dtype=dtype)
        else:
            data = (rng.standard_normal(dims, dtype=np.float32) * 0.02).astype(dtype)
        writer.write_tensor_data(data)
    writer.close()


if __name__ == "__main__":
    main()
