#!/usr/bin/env python3
"""An independent reading of a recorded WAV file with Python's wave and
struct modules, and the energy of the samples in frequency bands.

  wav_oracle.py INPUT.json
      {"path": "...", "bands": [[low_hz, high_hz], ...]}
      prints {"riff", "wave", "fmt", "fmt_size", "format", "channels", "rate",
              "byte_rate", "block_align", "bits", "data", "riff_size",
              "data_size", "file_size", "frames", "samples_head", "band_rms": [...]}
"""
import json
import os
import struct
import sys
import wave

import numpy as np


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    path = request["path"]
    with open(path, "rb") as f:
        head = f.read(44)
    (riff, riff_size, wave_id, fmt, fmt_size, audio_format, channels, rate, byte_rate, block_align, bits, data,
     data_size) = struct.unpack("<4sI4s4sIHHIIHH4sI", head)
    with wave.open(path, "rb") as w:
        frames = w.getnframes()
        pcm = np.frombuffer(w.readframes(frames), dtype="<i2").astype(np.float64)
    spectrum = np.abs(np.fft.rfft(pcm)) / max(len(pcm), 1) if len(pcm) else np.zeros(1)
    freqs = np.fft.rfftfreq(len(pcm), 1 / rate) if len(pcm) else np.zeros(1)
    band_rms = [float(np.sqrt(np.sum(spectrum[(freqs >= lo) & (freqs <= hi)] ** 2))) for lo, hi in
                request.get("bands", [])]
    print(json.dumps({
        "riff": riff.decode(), "wave": wave_id.decode(), "fmt": fmt.decode(), "fmt_size": fmt_size,
        "format": audio_format, "channels": channels, "rate": rate, "byte_rate": byte_rate,
        "block_align": block_align, "bits": bits, "data": data.decode(), "riff_size": riff_size,
        "data_size": data_size, "file_size": os.path.getsize(path), "frames": frames,
        "samples_head": pcm[:8].astype(int).tolist(), "band_rms": band_rms,
    }))


if __name__ == "__main__":
    main()
