"""Fader cap frames and the cap's shadow.

The cap is a black satin moulding with a concave, ribbed top and a white
index line, photographed at 61 positions along its travel: at every position
the perspective of the panel camera shows a little more of the side that faces
the middle of the panel. Frames hold only the cap (alpha is its coverage); its
shadow on the panel is a separate picture that the panel moves with the cap.
"""

import numpy as np

import geometry as G
import knobs as K
from common import blur, cover, rgba_from_linear, smoothstep

HALF_W, HALF_H = 15.5, 10.5     # footprint half sizes (units)
TOP_INSET = 1.3                 # the sides lean in by this much to the top
CORNER = 3.2
CAP_H = 14.0
PLASTIC = np.array([0.022, 0.022, 0.024], np.float32)
PAINT = np.array([0.72, 0.72, 0.70], np.float32)

L_KEY, H_KEY, L_FILL, H_FILL = K.L_KEY, K.H_KEY, K.L_FILL, K.H_FILL


def rect_sd(x, y, hw, hh, r):
    qx = np.abs(x) - (hw - r)
    qy = np.abs(y) - (hh - r)
    return np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) + np.minimum(np.maximum(qx, qy), 0) - r


def ray(qx, qy, z):
    f = z / G.CAMERA_HEIGHT
    return qx - (qx - G.CAMERA_FOOT[0]) * f, qy - (qy - G.CAMERA_FOOT[1]) * f


def cap_sd(x, y, z, cx, cy):
    t = z / CAP_H
    inset = TOP_INSET * t
    # A rounded fillet at the top edge.
    fil = 1.6
    e = np.clip((z - (CAP_H - fil)) / fil, 0, 1)
    inset = inset + fil * (1 - np.sqrt(np.clip(1 - e * e, 0, 1)))
    return rect_sd(x - cx, y - cy, HALF_W - inset, HALF_H - inset, CORNER - inset * 0.5)


def render_cap(cy, x0, y0, w, h):
    """Cap centred at (FADER_X, cy): premultiplied linear colour and coverage."""
    X, Y = K.sample_grid(x0, y0, w, h)
    qx, qy = X / 2.0, Y / 2.0
    cx = G.FADER_X
    # Highest z on each ray inside the cap (bisection; the shape narrows upwards).
    lo = np.zeros_like(qx)
    hi = np.full_like(qx, CAP_H)
    x, y = ray(qx, qy, 0.0)
    hit = cap_sd(x, y, 0.0, cx, cy) <= 0
    x, y = ray(qx, qy, CAP_H)
    top = cap_sd(x, y, CAP_H, cx, cy) <= 0
    for _ in range(14):
        mid = (lo + hi) * 0.5
        x, y = ray(qx, qy, mid)
        inside = cap_sd(x, y, mid, cx, cy) <= 0
        lo = np.where(inside, mid, lo)
        hi = np.where(inside, hi, mid)
    z = np.where(top, CAP_H, lo)
    x, y = ray(qx, qy, z)
    lx, ly = x - cx, y - cy
    # Normal: from the distance field's gradient for the sides, the dished and
    # ribbed profile on top.
    e = 0.05
    gx = (cap_sd(x + e, y, z, cx, cy) - cap_sd(x - e, y, z, cx, cy)) / (2 * e)
    gy = (cap_sd(x, y + e, z, cx, cy) - cap_sd(x, y - e, z, cx, cy)) / (2 * e)
    gz = (cap_sd(x, y, z + e, cx, cy) - cap_sd(x, y, z - e, cx, cy)) / (2 * e)
    side_n = np.stack([gx, gy, gz], -1)
    side_n /= np.linalg.norm(side_n, axis=-1, keepdims=True) + 1e-9
    # Top: concave across the travel (a finger dip), ribs along x.
    v = ly / (HALF_H - TOP_INSET)
    dip = -0.35 * v                      # slope of the dish
    rib = 0.5 * np.sin(ly * 2 * np.pi / 1.9) * smoothstep(0.18, 0.32, np.abs(v))
    top_n = np.stack([np.zeros_like(v), dip + rib, np.ones_like(v)], -1)
    top_n /= np.linalg.norm(top_n, axis=-1, keepdims=True)
    n = np.where(top[..., None], top_n, side_n)
    ndl = np.clip(n @ L_KEY, 0, 1)
    ndf = np.clip(n @ L_FILL, 0, 1)
    ndh = np.clip(n @ H_KEY, 0, 1)
    ndhf = np.clip(n @ H_FILL, 0, 1)
    albedo = np.broadcast_to(PLASTIC, n.shape).copy()
    line_cov = np.clip((0.6 - np.abs(ly)) * 4 + 0.5, 0, 1) * top
    albedo = albedo * (1 - line_cov[..., None]) + PAINT * line_cov[..., None]
    light = 0.25 + 0.85 * ndl + 0.3 * ndf
    spec = 0.025 * np.power(ndh, 8.0) + 0.22 * np.power(ndh, 90.0) + 0.03 * np.power(ndhf, 10.0)
    spec = spec * (1 - 0.6 * line_cov)
    # The softbox's broad reflection across the top, brighter towards the light.
    toward = np.clip(-(lx * 0.6 + ly * 0.8) / HALF_W + 0.5, 0, 1.5)
    env = np.where(top, 0.006 + 0.010 * toward, 0.003)
    col = albedo * light[..., None] + spec[..., None] + env[..., None]
    # The lower sides see less of the room.
    col *= (0.6 + 0.4 * smoothstep(0.0, CAP_H * 0.6, z))[..., None]
    cov = hit.astype(np.float32)
    col *= cov[..., None]
    return K.reduce_samples(col, w, h), K.reduce_samples(cov, w, h)


def build_atlas():
    fw, fh = G.FADER_FRAME
    atlas = np.zeros((fh * 8, fw * 8, 4), np.uint8)
    for f in range(G.FADER_FRAMES):
        ox, oy = G.fader_origin_px(f)
        cy = float(G.fader_y(f))
        col, cov = render_cap(cy, ox, oy, fw, fh)
        colour = col / np.maximum(cov, 1e-6)[..., None]
        r, c = divmod(f, G.FADER_COLUMNS)
        atlas[r * fh:(r + 1) * fh, c * fw:(c + 1) * fw] = rgba_from_linear(colour, cov)
    return atlas


def build_shadow():
    """Soft shadow of the cap, its top-left at (656.5, cap y - 16.5)."""
    w, h = 86, 67
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    ux = (xx + 0.5) / 2.0 + 656.5 - G.FADER_X - 1.0
    uy = (yy + 0.5) / 2.0 - 16.5 - 1.5
    core = cover(rect_sd(ux, uy, HALF_W - 1.0, HALF_H - 1.0, CORNER) * 2)
    soft = blur(core, 4.0)
    tight = blur(cover(rect_sd(ux + 0.6, uy + 0.8, HALF_W, HALF_H, CORNER) * 2), 1.5)
    a = np.clip(0.55 * soft + 0.35 * tight, 0, 1)
    # Fade to nothing at the picture's edge.
    ex = np.minimum(xx + 0.5, w - xx - 0.5)
    ey = np.minimum(yy + 0.5, h - yy - 0.5)
    a *= smoothstep(0.5, 4.0, np.minimum(ex, ey))
    out = np.zeros((h, w, 4), np.uint8)
    out[..., 3] = np.clip(np.floor(a * 255 + 0.5), 0, 255).astype(np.uint8)
    out[..., 0:3] = np.where(out[..., 3:4] > 0, np.array([8, 8, 10], np.uint8), 0)
    return out
