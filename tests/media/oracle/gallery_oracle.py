#!/usr/bin/env python3
"""The full-screen zoom's geometry evaluated with NumPy, as an independent check.

Input: a JSON file (argv[1]) holding a list of cases; output: one JSON list of
results on stdout, one per case:
  {"view": [w, h], "content": [w, h] or null, "matrix": [16 numbers, column-major]}
    -> {"rect": [left, top, right, bottom], "clamped": [16 numbers] or null}
The rectangle is where the content fits inside the view at scale 1 (the whole
view without a positive content size); "clamped" is the matrix with its
translation moved so the scaled content leaves no gap at an edge where it is
larger than the view and is centred where it is smaller, or null when the view
has no size or the move is under 0.01 on both axes. Without NumPy the answer
is {"missing": "python3-numpy"}.
"""
import json
import sys

try:
    import numpy as np
except ImportError:
    # The caller fails or skips on this answer (python3-numpy, scripts/setup).
    json.dump({"missing": "python3-numpy"}, sys.stdout)
    sys.exit(0)


def content_rect(view, content):
    vw, vh = view
    if content is None or content[0] <= 0 or content[1] <= 0:
        return np.array([0.0, 0.0, vw, vh])
    cw, ch = content
    s = min(vw / cw, vh / ch)
    fw, fh = cw * s, ch * s
    left, top = (vw - fw) / 2, (vh - fh) / 2
    return np.array([left, top, left + fw, top + fh])


def clamp(view, content, matrix):
    vw, vh = view
    if not vw > 0 or not vh > 0:
        return None
    # Column-major: reshape by rows gives the transpose, whose rows are the axes.
    m = np.array(matrix, dtype=np.float64).reshape(4, 4).T
    s = np.max(np.linalg.norm(m[0:3, 0:3], axis=0))
    tx, ty = m[0, 3], m[1, 3]
    left, top, right, bottom = content_rect(view, content)

    def axis(t, lo, hi, extent):
        if (hi - lo) * s > extent:
            return float(np.clip(t, extent - hi * s, -lo * s))
        return float(extent / 2 - (lo + hi) * s / 2)

    nx, ny = axis(tx, left, right, vw), axis(ty, top, bottom, vh)
    if abs(nx - tx) < 0.01 and abs(ny - ty) < 0.01:
        return None
    out = m.copy()
    out[0, 3], out[1, 3] = nx, ny
    return out.T.reshape(16).tolist()


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    results = []
    for case in cases:
        view, content = case["view"], case.get("content")
        results.append({
            "rect": content_rect(view, content).tolist(),
            "clamped": clamp(view, content, case["matrix"]),
        })
    json.dump(results, sys.stdout)


main()
