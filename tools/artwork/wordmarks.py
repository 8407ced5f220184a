"""The two wordmarks, set in Inter Display SemiBold (the embedded UI face):

    logo.png     483 x 158  "Tornelix" over a folded-wave stroke, ink black
    kelvane.png 1485 x 544  "Kelvane" over a spaced "AUDIO", with a wave mark

Both are dark ink on transparency; the toolbar and the panel draw them on
light grounds.
"""

import numpy as np
from PIL import Image, ImageDraw

from common import font, ui_font_path

OS = 4  # oversampling


def fit_text(text, box_w, box_h, tracking):
    """Largest em size at which `text` fits (box in oversampled pixels)."""
    lo, hi = 4.0, 2000.0
    for _ in range(30):
        mid = (lo + hi) / 2
        f = font(ui_font_path(), mid)
        w = sum(f.getlength(c) for c in text) + tracking * mid * (len(text) - 1)
        l, t, r, b = f.getbbox(text, anchor="ls")
        if w <= box_w and (b - t) <= box_h:
            lo = mid
        else:
            hi = mid
    return lo


def draw_text(draw, text, x, baseline, em, tracking):
    f = font(ui_font_path(), em)
    cx = x
    for ch in text:
        draw.text((cx, baseline), ch, font=f, fill=255, anchor="ls")
        cx += f.getlength(ch) + tracking * em
    return cx


def text_width(text, em, tracking):
    f = font(ui_font_path(), em)
    return sum(f.getlength(c) for c in text) + tracking * em * (len(text) - 1)


def folded_wave(draw, x0, x1, yc, amp, width, cycles=3.0, drive=1.9):
    """A sine pushed through a wavefolder: the peaks fold back on themselves.
    Stroked by stamping round dabs along the curve, about a pixel apart."""
    n = int(abs(x1 - x0) * 3) + 2
    t = np.linspace(0.0, 1.0, n)
    env = np.sin(np.pi * t) ** 0.6
    s = drive * env * np.sin(2 * np.pi * cycles * t)
    folded = np.where(np.abs(s) > 1, np.sign(s) * 2 - s, s)
    xs = x0 + (x1 - x0) * t
    ys = yc - amp * folded
    # Resample to even arc length so the dabs are evenly spaced.
    seg = np.hypot(np.diff(xs), np.diff(ys))
    arc = np.concatenate([[0.0], np.cumsum(seg)])
    m = int(arc[-1] / 0.8) + 2
    at = np.linspace(0.0, arc[-1], m)
    px = np.interp(at, arc, xs)
    py = np.interp(at, arc, ys)
    r = width / 2
    for x, y in zip(px.tolist(), py.tolist()):
        draw.ellipse((x - r, y - r, x + r, y + r), fill=255)


def finish(mask, rgb):
    small = mask.resize((mask.width // OS, mask.height // OS), Image.BOX)
    a = np.asarray(small, np.uint8)
    out = np.zeros(a.shape + (4,), np.uint8)
    out[..., 3] = a
    out[..., 0:3] = np.where(a[..., None] > 0, np.array(rgb, np.uint8), 0)
    return out


def logo():
    W, H = 483 * OS, 158 * OS
    m = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(m)
    tracking = -0.012
    pad = 10 * OS
    em = fit_text("Tornelix", W - 2 * pad, H * 0.56, tracking)
    f = font(ui_font_path(), em)
    tw = text_width("Tornelix", em, tracking)
    l, t, r, b = f.getbbox("Tornelix", anchor="ls")
    baseline = pad - t
    draw_text(d, "Tornelix", (W - tw) / 2, baseline, em, tracking)
    folded_wave(d, (W - tw) / 2 + 0.03 * tw, (W + tw) / 2 - 0.03 * tw,
                baseline + (H - baseline) * 0.50, (H - baseline) * 0.22, 4.2 * OS, cycles=4.0, drive=1.4)
    return finish(m, (0x18, 0x18, 0x1A))


def kelvane():
    W, H = 1485 * OS, 544 * OS
    m = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(m)
    pad = 24 * OS
    # Mark: a rounded square holding a folded wave.
    side = H - 2 * pad
    x0, y0 = pad, pad
    d.rounded_rectangle((x0, y0, x0 + side, y0 + side), radius=side * 0.24, fill=255)
    inner = Image.new("L", (W, H), 0)
    di = ImageDraw.Draw(inner)
    folded_wave(di, x0 + side * 0.16, x0 + side * 0.84, y0 + side * 0.5, side * 0.22, side * 0.07, cycles=1.5, drive=1.7)
    m = Image.fromarray(np.clip(np.asarray(m, np.int16) - np.asarray(inner, np.int16), 0, 255).astype(np.uint8))
    d = ImageDraw.Draw(m)
    tx = x0 + side + 70 * OS
    box_w = W - pad - tx
    big = fit_text("Kelvane", box_w, side * 0.62, -0.01)
    f = font(ui_font_path(), big)
    l, t, r, b = f.getbbox("Kelvane", anchor="ls")
    baseline = y0 + side * 0.06 - t
    draw_text(d, "Kelvane", tx, baseline, big, -0.01)
    kw = text_width("Kelvane", big, -0.01)
    small = fit_text("AUDIO", kw, side * 0.22, 0.42)
    draw_text(d, "AUDIO", tx + 0.02 * big, y0 + side, small, 0.42)
    return finish(m, (0x1D, 0x1D, 0x1F))
