"""Contact sheet: the whole unit as the panel will show it, composed from the
pictures in resources/ at 1800 x 1000 pixels, so the artwork can be judged
before (and independently of) the panel code.

It approximates what the panel draws itself (plate under the disc, printed
scales with linear spacing, readouts, switch thumbs, hub, LEDs, logo) with
plain 2-D drawing; the photographs are placed exactly where the sprite tables
put them.
"""

import math
import os

import numpy as np
from PIL import Image, ImageDraw

import geometry as G
from common import RESOURCES, S, font, ui_font_path

SCALES = {
    "drive": ([-12, -6, 0, 6, 12, 18, 24], [-9, -3, 3, 9, 15, 21], -12, 24, "dB"),
    "squash": ([0, 25, 50, 75, 100], [12.5, 37.5, 62.5, 87.5], 0, 100, "%"),
    "split": ([50, 65, 80, 100, 125, 160, 200], [55, 72, 90, 112, 142, 180], 50, 200, "Hz"),
    "tone": ([1500, 2000, 3000, 5000, 8000, 12000, 16000], [2500, 4000, 6500, 10000], 1500, 16000, "Hz"),
    "sub": ([-24, -18, -12, -6, 0, 6, 12], [-21, -15, -9, -3, 3, 9], -24, 12, "dB"),
    "mix": ([0, 25, 50, 75, 100], [12.5, 37.5, 62.5, 87.5], 0, 100, "%"),
    "output": ([-24, -18, -12, -6, 0, 6, 12], [-21, -15, -9, -3, 3, 9], -24, 12, "dB"),
}
LOG = {"split", "tone"}
GREY = (0x62, 0x67, 0x6F)
DARK = (0x17, 0x19, 0x1D)
OS = 2  # vector overlay oversampling over the 1800 x 1000 picture


def norm(name, v):
    lo, hi = SCALES[name][2], SCALES[name][3]
    if name in LOG:
        return math.log(v / lo) / math.log(hi / lo)
    return (v - lo) / (hi - lo)


def label(v, name):
    if name == "tone":
        return "%gk" % (v / 1000.0)
    return "%g" % v


def readout(name, t):
    lo, hi, unit = SCALES[name][2], SCALES[name][3], SCALES[name][4]
    v = lo * (hi / lo) ** t if name in LOG else lo + (hi - lo) * t
    if unit == "Hz" and v >= 1000:
        return "%.1f kHz" % (v / 1000.0)
    if unit == "Hz":
        return "%d Hz" % round(v)
    if unit == "%":
        return "%d %%" % round(v)
    return "%.1f dB" % v


class Vec:
    """Anti-aliased vector drawing in panel units onto an RGBA overlay."""

    def __init__(self):
        self.k = S * OS
        self.img = Image.new("RGBA", (G.PX_W * OS, G.PX_H * OS), (0, 0, 0, 0))
        self.d = ImageDraw.Draw(self.img)

    def line(self, p0, p1, width, rgba):
        k = self.k
        self.d.line([(p0[0] * k, p0[1] * k), (p1[0] * k, p1[1] * k)], fill=rgba, width=max(1, int(round(width * k))))

    def ellipse(self, cx, cy, r, rgba):
        k = self.k
        self.d.ellipse(((cx - r) * k, (cy - r) * k, (cx + r) * k, (cy + r) * k), fill=rgba)

    def text(self, s, x, baseline, size, rgb, just, alpha=255):
        k = self.k
        f = font(ui_font_path(), size * k)
        anchor = {"l": "ls", "m": "ms", "r": "rs"}[just]
        self.d.text((x * k, baseline * k), s, font=f, fill=rgb + (alpha,), anchor=anchor)

    def rrect(self, x, y, w, h, r, rgba, outline=None):
        k = self.k
        self.d.rounded_rectangle((x * k, y * k, (x + w) * k, (y + h) * k), radius=r * k, fill=rgba, outline=outline)

    def result(self):
        return self.img.resize((G.PX_W, G.PX_H), Image.LANCZOS)


def radial(size, cx, cy, radius, stops):
    """RGBA radial gradient in pixels, colours interpolated in sRGB like the panel does."""
    w, h = size
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    t = np.clip(np.hypot(xx + 0.5 - cx, yy + 0.5 - cy) / radius, 0, 1)
    out = np.zeros((h, w, 3), np.float32)
    for ch in range(3):
        out[..., ch] = np.interp(t, [s[0] for s in stops], [s[1][ch] for s in stops])
    return out


def circle_mask(size, cx, cy, r):
    w, h = size
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    return np.clip(r - np.hypot(xx + 0.5 - cx, yy + 0.5 - cy) + 0.5, 0, 1)


def compose(out_path, knob_values, amount, plugged, meter):
    res = lambda n: Image.open(os.path.join(RESOURCES, n))
    chassis = res("hw_chassis.png").convert("RGB")
    raw = np.asarray(chassis, np.float32)
    base = raw.copy()
    size = (G.PX_W, G.PX_H)

    # Plate under the disc.
    plate = radial(size, 395.4 * S, 166.1 * S, 218.4 * S,
                   [(0.0, (255, 255, 255)), (0.55, (0xE6, 0xE8, 0xEC)), (1.0, (0xCB, 0xCE, 0xD5))])
    m = circle_mask(size, 450 * S, 248 * S, 182 * S)[..., None]
    base = base * (1 - m) + plate * m
    canvas = Image.fromarray(np.clip(base + 0.5, 0, 255).astype(np.uint8)).convert("RGBA")

    # Scales and fader end labels.
    v = Vec()
    for k, name in enumerate(G.KNOB_NAMES):
        (cx, cy), big = G.KNOBS[k]
        kk = 1.0 if big else 0.82
        R = 43.8 if big else 28.4
        majors, minors = SCALES[name][0], SCALES[name][1]
        for mv in minors:
            th = norm(name, mv) * 4.712389 + 2.3561945
            u = (math.cos(th), math.sin(th))
            v.line((cx + R * u[0], cy + R * u[1]), (cx + (R + 2.2 * kk) * u[0], cy + (R + 2.2 * kk) * u[1]), 0.75 * kk, GREY + (0x8C,))
        for mv in majors:
            th = norm(name, mv) * 4.712389 + 2.3561945
            u = (math.cos(th), math.sin(th))
            v.line((cx + R * u[0], cy + R * u[1]), (cx + (R + 3.8 * kk) * u[0], cy + (R + 3.8 * kk) * u[1]), 1.05 * kk, GREY + (255,))
            size_t = 7.2 * kk
            s = label(mv, name)
            half = font(ui_font_path(), size_t * S).getlength(s) / S / 2
            r = R + 5.5 * kk + abs(math.cos(th)) * half + abs(math.sin(th)) * 0.36 * size_t
            v.text(s, cx + r * math.cos(th), cy + r * math.sin(th) + 0.363 * size_t, size_t, GREY, "m")
    v.text("100%", 655, 100.6136, 7.2, GREY, "r")
    v.text("0%", 655, 400.6136, 7.2, GREY, "r")
    canvas.alpha_composite(v.result())

    def place(img, ux, uy):
        canvas.alpha_composite(img, (int(round(ux * S)), int(round(uy * S))))

    # Fader.
    a = min(max(amount / 100.0, 0), 1)
    cap_y = 398 - 300 * a
    f = int(round(a * 60))
    caps = res("hw_fadercap.png")
    fw, fh = G.FADER_FRAME
    frame = caps.crop(((f % 8) * fw, (f // 8) * fh, (f % 8) * fw + fw, (f // 8) * fh + fh))
    place(res("hw_fadershadow.png"), 656.5, cap_y - 16.5)
    place(frame, 659, G.fader_origin_px(f)[1] * 0.5 + (cap_y - G.fader_y(f)))

    # Plug.
    if plugged:
        for n, (o, _) in (("hw_plugshadow.png", G.PLUG_SHADOW), ("hw_plugcord.png", G.PLUG_CORD), ("hw_plughead.png", G.PLUG_HEAD)):
            place(res(n), *o)
    else:
        # As with the mouse over the empty socket: the ghost at 38 %.
        layer = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
        cord = res("hw_plugcord.png")
        (cx, cy), _ = G.PLUG_CORD
        cut = int(round((183 - cy) * S))
        layer.alpha_composite(cord.crop((0, cut, cord.width, cord.height)), (int(cx * S), int(cy * S) + cut))
        (gx, gy), _ = G.PLUG_GHOST
        layer.alpha_composite(res("hw_plugghost.png"), (int(gx * S), int(gy * S)))
        a = np.asarray(layer, np.float32)
        a[..., 3] *= 0.38
        canvas.alpha_composite(Image.fromarray(np.clip(a + 0.5, 0, 255).astype(np.uint8), "RGBA"))

    # Disc and the hub over it.
    disc = res("hw_disc.png")
    place(disc, 450 - disc.width / 4, 248 - disc.height / 4)
    arr = np.asarray(canvas, np.float32)
    hub = radial(size, 438 * S, 232 * S, 60 * S, [(0.0, (255, 255, 255)), (1.0, (0xD9, 0xDB, 0xE1))])
    ring = (circle_mask(size, 450 * S, 248 * S, 60 * S) - circle_mask(size, 450 * S, 248 * S, 28 * S))[..., None]
    arr[..., :3] = arr[..., :3] * (1 - ring) + hub * ring
    win = circle_mask(size, 450 * S, 248 * S, 28 * S)[..., None]
    arr[..., :3] = arr[..., :3] * (1 - win) + raw * win
    inner = (circle_mask(size, 450 * S, 248 * S, 28 * S) - circle_mask(size, 450 * S, 248 * S, 15 * S))[..., None]
    arr[..., :3] = arr[..., :3] * (1 - 0.1 * inner) + 255 * 0.1 * inner
    canvas = Image.fromarray(np.clip(arr + 0.5, 0, 255).astype(np.uint8), "RGBA")

    # Knob grooves.
    from_tables = [G.groove_origins(k) for k in range(7)]
    for k in range(7):
        atlas = res("hw_groove%d.png" % k)
        w, h = G.GROOVE_FRAMES[k]
        fr = int(round(min(max(knob_values[k], 0), 1) * 255))
        frame = atlas.crop(((fr % 16) * w, (fr // 16) * h, (fr % 16) * w + w, (fr // 16) * h + h))
        ox, oy = from_tables[k][fr]
        canvas.alpha_composite(frame, (int(ox), int(oy)))

    # Texts, switches, LEDs, logo.
    v = Vec()
    for k, name in enumerate(G.KNOB_NAMES):
        (cx, cy), big = G.KNOBS[k]
        s = readout(name, knob_values[k])
        if big:
            v.text(s, cx + 76, cy + 16, 13.5, GREY, "l")
        else:
            v.text(s, cx - 54, cy + 16, 13.5, GREY, "r")
    v.text("%d %%" % round(amount), 452, 294 + 12.5 * 0.727 * 0.5, 12.5, DARK, "m")
    word = "wavefold"
    fnt = font(ui_font_path(), 13.915 / 1.21 * S * OS)
    widths = [fnt.getlength(c) / (S * OS) for c in word]
    run = sum(widths) + 1.4 * (len(word) - 1)
    pos = -run / 2
    for ch, wch in zip(word, widths):
        sarc = pos + wch / 2
        ang = sarc / 44.6 - math.pi / 2
        glyph = Image.new("RGBA", (80, 80), (0, 0, 0, 0))
        ImageDraw.Draw(glyph).text((40, 40), ch, font=fnt, fill=GREY + (255,), anchor="ms")
        glyph = glyph.rotate(-math.degrees(ang + math.pi / 2), resample=Image.BICUBIC, center=(40, 40))
        gx = (450 + 44.6 * math.cos(ang)) * S * OS - 40
        gy = (248 + 44.6 * math.sin(ang)) * S * OS - 40
        v.img.alpha_composite(glyph, (int(round(gx)), int(round(gy))))
        pos += wch + 1.4
    for (x, y, w, h), pos, labels, on in ((G.MODE_BOX, 0.0, ("unipolar", "bipolar"), False),
                                          (G.PHASE_BOX, 0.0, ("linear phase", "low latency"), False)):
        tx = x + 3 + pos * w / 2
        v.rrect(tx + 0.3, y + 4.5, w / 2 - 6, h - 6, (h - 6) / 2, (0, 0, 0, 0x2E))
        v.rrect(tx, y + 3, w / 2 - 6, h - 6, (h - 6) / 2, (250, 250, 251, 255), outline=(0, 0, 0, 0x14))
        v.text(labels[0], x + w / 4, y + h / 2 + 0.5 + 4.356, 12, DARK if not on else GREY, "m")
        v.text(labels[1], x + 3 * w / 4, y + h / 2 + 0.5 + 4.356, 12, DARK if on else GREY, "m")
    v.text("linear phase recommended for sound design", 24, 464, 8.25, GREY, "l")
    v.text("v1.1", 24, 489, 14 / 1.21, GREY, "l")
    for i in range(22):
        b = min(max(meter - i, 0), 1) * (0.82 + 0.18 * i / 22)
        if b < 0.03:
            continue
        x = 600 + 8.6 * i
        for (dx, dy) in ((x, 462), (x + 4.3, 469), (x, 476), (x + 4.3, 483)):
            v.ellipse(dx, dy, 2.3, (255, 255, 255, int(round(0.1 * b * 255))))
            v.ellipse(dx, dy, 1.35, (250, 252, 255, int(round(b * 255))))
    canvas.alpha_composite(v.result())
    logo = res("logo.png")
    lw = int(round(24 * S * logo.width / logo.height))
    canvas.alpha_composite(logo.resize((lw, 24 * S), Image.LANCZOS), (24 * S, 14 * S))
    canvas.convert("RGB").save(out_path)
