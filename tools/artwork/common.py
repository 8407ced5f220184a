"""Shared helpers of the artwork generator: colour transfer, blurs, noise,
anti-aliased shapes, text masks and deterministic PNG output.

All pictures are computed in linear light as float32 arrays of shape
(height, width, channels) and turned into 8-bit sRGB only when written.
"""

import os
import zlib

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
RESOURCES = os.path.join(ROOT, "resources")

# Pixels per panel unit: every photograph is at double density.
S = 2


def srgb_to_linear(c):
    c = np.asarray(c, dtype=np.float32)
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4).astype(np.float32)


def linear_to_srgb(c):
    c = np.clip(np.asarray(c, dtype=np.float32), 0.0, 1.0)
    return np.where(c <= 0.0031308, c * 12.92, 1.055 * np.power(c, 1.0 / 2.4) - 0.055).astype(np.float32)


def hex_lin(rgb):
    """0xRRGGBB to a linear-light triple."""
    return srgb_to_linear(np.array([(rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255], np.float32) / 255.0)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def cover(sd):
    """Coverage of a pixel from a signed distance in pixels (negative inside)."""
    return np.clip(0.5 - sd, 0.0, 1.0).astype(np.float32)


# --- blurs -------------------------------------------------------------------

def box_blur_axis(a, r, axis):
    """Box filter of radius r (integer) along one axis with clamp-to-edge."""
    r = int(r)
    if r <= 0:
        return a
    n = a.shape[axis]
    idx = np.clip(np.arange(-r - 1, n + r), 0, n - 1)
    padded = np.take(a, idx, axis=axis).astype(np.float64)
    c = np.cumsum(padded, axis=axis)
    hi = np.take(c, np.arange(2 * r + 1, n + 2 * r + 1), axis=axis)
    lo = np.take(c, np.arange(0, n), axis=axis)
    return ((hi - lo) / (2 * r + 1)).astype(np.float32)


def gauss_radii(sigma, passes=3):
    w = np.sqrt(12.0 * sigma * sigma / passes + 1.0)
    return [max(0, int(round((w - 1.0) / 2.0)))] * passes


def blur(a, sigma, sigma_y=None):
    """Gaussian-like blur by three box passes per axis (sigma in pixels)."""
    sy = sigma if sigma_y is None else sigma_y
    out = a.astype(np.float32)
    for r in gauss_radii(sigma):
        out = box_blur_axis(out, r, 1)
    for r in gauss_radii(sy):
        out = box_blur_axis(out, r, 0)
    return out


def shift(a, dx, dy):
    """Moves a 2-D array by whole pixels, filling with the edge values."""
    h, w = a.shape[:2]
    ys = np.clip(np.arange(h) - int(dy), 0, h - 1)
    xs = np.clip(np.arange(w) - int(dx), 0, w - 1)
    return a[ys][:, xs]


def sample_bilinear(img, x, y):
    """Samples a 2-D or 3-D array at float pixel positions (clamped)."""
    h, w = img.shape[:2]
    x = np.clip(x, 0, w - 1.001)
    y = np.clip(y, 0, h - 1.001)
    x0 = np.floor(x).astype(np.int32)
    y0 = np.floor(y).astype(np.int32)
    fx = (x - x0).astype(np.float32)
    fy = (y - y0).astype(np.float32)
    if img.ndim == 3:
        fx = fx[..., None]
        fy = fy[..., None]
    a = img[y0, x0]
    b = img[y0, x0 + 1]
    c = img[y0 + 1, x0]
    d = img[y0 + 1, x0 + 1]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


# --- noise -------------------------------------------------------------------

def rng(name):
    """A generator seeded from a feature name, so features do not depend on
    the order in which they are drawn."""
    return np.random.default_rng(zlib.crc32(name.encode("utf-8")))


def value_noise(shape, cell, name):
    """Smooth value noise with roughly `cell` pixels between lattice points."""
    h, w = shape
    gh = int(np.ceil(h / cell)) + 3
    gw = int(np.ceil(w / cell)) + 3
    g = rng(name).standard_normal((gh, gw)).astype(np.float32)
    ys = np.arange(h, dtype=np.float32) / cell + 1.0
    xs = np.arange(w, dtype=np.float32) / cell + 1.0
    X, Y = np.meshgrid(xs, ys)
    X0 = np.floor(X).astype(np.int32)
    Y0 = np.floor(Y).astype(np.int32)
    fx = X - X0
    fy = Y - Y0
    fx = fx * fx * (3 - 2 * fx)
    fy = fy * fy * (3 - 2 * fy)
    a = g[Y0, X0]
    b = g[Y0, X0 + 1]
    c = g[Y0 + 1, X0]
    d = g[Y0 + 1, X0 + 1]
    return ((a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy).astype(np.float32)


# --- text --------------------------------------------------------------------

_fonts = {}


def font(path, px):
    key = (path, int(round(px * 4)))
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(path, size=max(1, int(round(px))), layout_engine=ImageFont.Layout.BASIC)
    return _fonts[key]


def ui_font_path():
    return os.path.join(RESOURCES, "uifont.ttf")


def text_mask(shape, items, oversample=4):
    """Renders text lines into a float coverage mask of `shape` (pixels).

    items: (text, x, y_baseline, em_px, anchor, tracking_em) with anchor one of
    'l', 'm', 'r' (left, middle, right of the line at x). The text is set at
    `oversample` times the size and reduced, so it lands on fractional
    positions the way a printed label would.
    """
    h, w = shape
    big = Image.new("L", (w * oversample, h * oversample), 0)
    draw = ImageDraw.Draw(big)
    for text, x, y, em, anchor, tracking in items:
        f = font(ui_font_path(), em * oversample)
        widths = [f.getlength(ch) for ch in text]
        total = sum(widths) + tracking * em * oversample * (len(text) - 1)
        if anchor == "l":
            x0 = x * oversample
        elif anchor == "m":
            x0 = x * oversample - total / 2
        else:
            x0 = x * oversample - total
        if tracking == 0:
            draw.text((x0, y * oversample), text, font=f, fill=255, anchor="ls")
        else:
            cx = x0
            for ch, cw in zip(text, widths):
                draw.text((cx, y * oversample), ch, font=f, fill=255, anchor="ls")
                cx += cw + tracking * em * oversample
    small = big.resize((w, h), Image.BOX)
    return np.asarray(small, dtype=np.float32) / 255.0


# --- output ------------------------------------------------------------------

def to8(a):
    return np.clip(np.floor(a * 255.0 + 0.5), 0, 255).astype(np.uint8)


def save_png(path, arr8, mode):
    """Writes a PNG without time stamps or other variable chunks."""
    img = Image.fromarray(arr8, mode)
    img.save(path, format="PNG", optimize=False, compress_level=9)


def rgba_from_linear(colour_lin, alpha):
    """Straight-alpha RGBA bytes from linear colour and coverage."""
    rgb = to8(linear_to_srgb(colour_lin))
    a = to8(alpha)
    rgb = np.where(a[..., None] == 0, 0, rgb).astype(np.uint8)
    return np.dstack([rgb, a])
