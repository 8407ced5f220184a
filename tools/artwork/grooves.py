"""Pointer-groove atlases: for each knob, 256 frames (16 per row) of the
engraved line at every rotation step.

A frame holds only what the groove changes: it is solved against the chassis
pixels underneath so that drawing the frame over the chassis gives exactly the
photograph of the knob turned to that step, and every pixel the groove does
not touch is fully transparent. Because the change is stored as colour and
coverage, drawing the frame at a lower opacity fades the groove in a straight
line between "no groove" and "groove" too.
"""

import numpy as np

import geometry as G
import knobs as K
from common import to8


def solve_over(under, target):
    """Straight-alpha colour and alpha (bytes) that turn `under` into `target`
    when composited over it (both sRGB floats in 0..1)."""
    up = np.where(target > under, (target - under) / np.maximum(1.0 - under, 1e-6), 0.0)
    down = np.where(target < under, (under - target) / np.maximum(under, 1e-6), 0.0)
    a = np.max(np.maximum(up, down), axis=-1)
    a8 = np.clip(np.ceil(a * 255.0 - 0.25), 0, 255)
    a = a8 / 255.0
    safe = np.maximum(a, 1e-6)[..., None]
    col = np.clip(under + (target - under) / safe, 0.0, 1.0)
    col8 = np.where(a8[..., None] > 0, to8(col), 0).astype(np.uint8)
    return np.dstack([col8, a8.astype(np.uint8)])


def build(k, chassis8, develop):
    kn = K.Knob(k)
    fw, fh = G.GROOVE_FRAMES[k]
    origins = G.groove_origins(k)
    # One top-face picture over all frames; frames are crops of it.
    x0 = int(origins[:, 0].min())
    y0 = int(origins[:, 1].min())
    x1 = int(origins[:, 0].max()) + fw
    y1 = int(origins[:, 1].max()) + fh
    X, Y = K.sample_grid(x0, y0, x1 - x0, y1 - y0)
    ix = X / 2.0 - kn.top_centre[0]
    iy = Y / 2.0 - kn.top_centre[1]
    top = kn.top_shade(ix, iy)
    plain = develop.apply(K.reduce_samples(top, x1 - x0, y1 - y0), x0, y0)

    atlas = np.zeros((fh * 16, fw * 16, 4), np.uint8)
    for f in range(G.GROOVE_STEPS):
        ox, oy = (int(v) for v in origins[f])
        sy = (oy - y0) * K.SS
        sx = (ox - x0) * K.SS
        sub = np.s_[sy:sy + fh * K.SS, sx:sx + fw * K.SS]
        cov, gcol = kn.groove(ix[sub], iy[sub], G.step_angle(f))
        col = top[sub] * (1 - cov[..., None]) + gcol * cov[..., None]
        grooved = develop.apply(K.reduce_samples(col, fw, fh), ox, oy)
        delta = grooved - plain[oy - y0:oy - y0 + fh, ox - x0:ox - x0 + fw]
        under = chassis8[oy:oy + fh, ox:ox + fw].astype(np.float32) / 255.0
        target = np.clip(under + delta, 0.0, 1.0)
        frame = solve_over(under, target)
        r, c = divmod(f, G.GROOVE_COLUMNS)
        atlas[r * fh:(r + 1) * fh, c * fw:(c + 1) * fw] = frame
    return atlas, origins
