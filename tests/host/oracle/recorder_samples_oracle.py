#!/usr/bin/env python3
"""Independent 16 kHz samples of the call recorder, written with NumPy from
the documented rules: the mean of a frame's channels, linear interpolation
at positions k * (rate / 16000) of the whole stream, and the mix of two
16-bit sources clamped to [-1, 1] and scaled by 32767.

  recorder_samples_oracle.py INPUT.json
      {"convert": [{"channels", "bits", "float", "rate", "packets": [[...]], "silent": bool}],
       "mix": [{"cycles": [{"mic": [...], "out": [...]}]}]}
      prints {"convert": [[samples]], "mix": [{"cycles": [[samples]], "drain": [samples]}]}
"""
import json
import sys

import numpy as np

BOUND = 1600


def mono(case):
    frames = np.concatenate([np.asarray(p, dtype=np.float64) for p in case["packets"]])
    if case["silent"]:
        return np.zeros(len(frames) // case["channels"], dtype=np.float32)
    if case["float"]:
        values = frames.astype(np.float32)
    elif case["bits"] == 16:
        values = frames.astype(np.float32) * np.float32(2.0**-15)
    else:
        values = (frames * 2.0**-31).astype(np.float32)
    values = values.reshape(-1, case["channels"])
    total = values[:, 0].copy()
    for channel in range(1, case["channels"]):
        total = total + values[:, channel]
    return total / np.float32(case["channels"])


def convert(case):
    v = mono(case).astype(np.float64)
    step = case["rate"] / 16000.0
    count = int(np.ceil((len(v) - 1) / step)) if len(v) >= 2 else 0
    positions = np.arange(count, dtype=np.float64) * step
    positions = positions[positions + 1 < len(v)]
    i = positions.astype(np.int64)
    f = positions - i
    y = np.clip((1 - f) * v[i] + f * v[i + 1], -1.0, 1.0)
    return np.trunc(y * 32767).astype(np.int16).tolist()


def mix_samples(mic, out, count):
    a = np.zeros(count)
    b = np.zeros(count)
    a[: min(count, len(mic))] = np.asarray(mic[:count]) / 32768
    b[: min(count, len(out))] = np.asarray(out[:count]) / 32768
    return np.trunc(np.clip(a + b, -1, 1) * 32767).astype(np.int16).tolist()


def mix(case):
    mic, out, written = [], [], []
    for cycle in case["cycles"]:
        mic += cycle["mic"]
        out += cycle["out"]
        both = min(len(mic), len(out))
        this = mix_samples(mic, out, both)
        mic, out = mic[both:], out[both:]
        if len(mic) > BOUND or len(out) > BOUND:
            rest = max(len(mic), len(out))
            this += mix_samples(mic, out, rest)
            mic, out = [], []
        written.append(this)
    return {"cycles": written, "drain": mix_samples(mic, out, max(len(mic), len(out)))}


def main():
    with open(sys.argv[1]) as f:
        data = json.load(f)
    print(json.dumps({"convert": [convert(c) for c in data["convert"]], "mix": [mix(c) for c in data["mix"]]}))


if __name__ == "__main__":
    main()
