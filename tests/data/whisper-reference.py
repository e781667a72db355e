#!/usr/bin/env python3
"""Reference numbers for the Whisper tests, from the transformers package run on real clips.

Run in a throwaway virtual environment (torch, transformers, numpy, soundfile):

    python3 -m venv build/venv
    build/venv/bin/pip install torch transformers numpy soundfile huggingface_hub
    build/venv/bin/python tests/data/whisper-reference.py .cache/test-hub > tests/data/whisper-tiny.json

The first argument is a Hugging Face cache folder holding openai/whisper-tiny.
"""

import json
import sys

import numpy as np
import soundfile
import torch
from huggingface_hub import snapshot_download
from transformers import WhisperForConditionalGeneration, WhisperProcessor

CLIPS = [
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav",
    "/usr/share/pocketsphinx/test/data/goforward.raw",
]
# (mel bin, frame) pairs spread over the spectrum and the first second, and one past the audio.
POINTS = [(0, 0), (5, 17), (20, 40), (40, 60), (79, 99), (10, 150), (60, 200), (30, 2999)]


def samples(path):
    if path.endswith(".raw"):
        return np.fromfile(path, dtype="<i2").astype(np.float32) / 32768.0
    data, rate = soundfile.read(path, dtype="int16")
    assert rate == 16000 and data.ndim == 1
    return data.astype(np.float32) / 32768.0


def main():
    cache = sys.argv[1]
    folder = snapshot_download("openai/whisper-tiny", cache_dir=cache)
    processor = WhisperProcessor.from_pretrained(folder)
    model = WhisperForConditionalGeneration.from_pretrained(folder, torch_dtype=torch.float32)
    model.eval()
    tok = processor.tokenizer
    prompt = [
        tok.convert_tokens_to_ids(t)
        for t in ("<|startoftranscript|>", "<|en|>", "<|transcribe|>", "<|notimestamps|>")
    ]
    no_speech = tok.convert_tokens_to_ids("<|nocaptions|>")
    out = {"model": "openai/whisper-tiny", "revision": folder.rstrip("/").split("/")[-1],
           "clips": []}
    for path in CLIPS:
        audio = samples(path)
        features = processor.feature_extractor(audio, sampling_rate=16000,
                                               return_tensors="np").input_features[0]
        mel = features.astype(np.float64)
        with torch.no_grad():
            inputs = torch.from_numpy(features[None].astype(np.float32))
            logits = model(input_features=inputs,
                           decoder_input_ids=torch.tensor([prompt])).logits[0]
            first = logits[-1]
            top = torch.topk(first, 5)
            probabilities = torch.softmax(logits[0], dim=-1)
            generated = model.generate(inputs, language="en", task="transcribe",
                                       return_timestamps=False, num_beams=1, do_sample=False)
        ids = generated[0].tolist()
        text_ids = [i for i in ids if i < tok.convert_tokens_to_ids("<|endoftext|>")]
        out["clips"].append({
            "file": path,
            "samples": int(audio.shape[0]),
            "mel": {
                "mean": mel.mean(), "std": mel.std(), "min": mel.min(), "max": mel.max(),
                "points": [[b, f, float(mel[b, f])] for b, f in POINTS],
            },
            "noSpeechProbability": float(probabilities[no_speech]),
            "firstStep": {"ids": top.indices.tolist(), "logits": [float(v) for v in top.values]},
            "tokens": text_ids,
            "text": tok.decode(text_ids, skip_special_tokens=True).strip(),
        })
    json.dump(out, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
