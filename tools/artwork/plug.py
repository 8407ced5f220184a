"""The jack plug that bypasses the effect when pulled: its head over the
socket, the cable hanging to the panel's bottom edge, their shadow, and a
"ghost" of head and upper cable that the panel shows faintly while the mouse
is over the empty socket.

Everything is rendered once in panel coordinates and cut into the four
sprites at their fixed places.
"""

import numpy as np

import geometry as G
from common import S, blur, cover, rgba_from_linear, smoothstep
import knobs as K

L_KEY, H_KEY, L_FILL, H_FILL = K.L_KEY, K.H_KEY, K.L_FILL, K.H_FILL

X0U, Y0U = 858.0, 18.0           # the rendered region, units
W_PX, H_PX = 84, 964
CORD_R = 4.0
RUBBER = np.array([0.018, 0.018, 0.020], np.float32)


def cord_centre(y):
    """x of the cable's axis at height y (units): it leaves the boot a little
    right of the socket, swings out and hangs with a slight wave."""
    y = np.asarray(y, np.float64)
    start, hang = 876.6, 879.2
    t = smoothstep(53.0, 150.0, y)
    wave = 0.9 * np.sin((y - 150.0) / 61.0) * smoothstep(140.0, 220.0, y) + 0.5 * np.sin(y / 23.0 + 1.0) * smoothstep(200.0, 300.0, y)
    return start + (hang - start) * t + wave


def head_sd(ux, uy):
    """Signed distance (units) of the plug's housing seen from the front."""
    sx, sy = G.SOCKET
    circle = np.hypot(ux - sx, uy - (sy + 0.4)) - 8.35
    body_hw = 8.35 - 0.45 * smoothstep(36.0, 50.0, uy)
    body = np.maximum(np.abs(ux - sx) - body_hw, np.maximum(sy + 0.4 - uy, uy - 50.5))
    # Boot: narrows and bends towards the cable.
    t = np.clip((uy - 49.0) / 10.0, 0, 1)
    bx = sx + (cord_centre(59.0) - sx) * t
    bhw = 7.9 - 3.2 * t
    boot = np.maximum(np.abs(ux - bx) - bhw, np.maximum(49.0 - uy, uy - 59.0))
    boot = np.maximum(boot, np.hypot(ux - bx, np.maximum(uy - 55.0, 0)) - bhw - 0.0 * t)
    return np.minimum(np.minimum(circle, body), boot)


def render():
    yy, xx = np.mgrid[0:H_PX * K.SS, 0:W_PX * K.SS].astype(np.float64)
    ux = X0U + (xx + 0.5) / (S * K.SS)
    uy = Y0U + (yy + 0.5) / (S * K.SS)

    # Cable: a rubber cylinder along the centre line.
    cxs = cord_centre(uy[:, 0])[:, None]
    slope = np.gradient(cord_centre(uy[:, 0]), uy[:, 0])[:, None]
    dxn = (ux - cxs) / np.sqrt(1 + slope * slope)
    s = np.clip(dxn / CORD_R, -1, 1)
    nz = np.sqrt(np.clip(1 - s * s, 0, 1))
    nx = s / np.sqrt(1 + slope * slope)
    ny = -s * slope / np.sqrt(1 + slope * slope)
    n = np.stack([nx, ny, nz], -1)
    ndl = np.clip(n @ L_KEY, 0, 1)
    ndf = np.clip(n @ L_FILL, 0, 1)
    ndh = np.clip(n @ H_KEY, 0, 1)
    ndhf = np.clip(n @ H_FILL, 0, 1)
    grain = 1.0 + 0.08 * np.sin(uy * 9.1 + 0.7 * np.sin(uy * 1.3))
    cord_col = (RUBBER * (0.3 + 0.8 * ndl + 0.3 * ndf)[..., None]
                + (0.07 * np.power(ndh, 16.0) * grain + 0.03 * np.power(ndhf, 12.0))[..., None] + 0.002)
    cord_cov = np.clip((CORD_R - np.abs(dxn)) * S * K.SS / K.SS + 0.5, 0, 1) * (uy >= 52.0)

    # Housing: a soft rounded moulding with a bright metal cap over the socket.
    sd = head_sd(ux, uy)
    head_cov = np.clip(0.5 - sd * S, 0, 1)
    e = 0.04
    gx = (head_sd(ux + e, uy) - head_sd(ux - e, uy)) / (2 * e)
    gy = (head_sd(ux, uy + e) - head_sd(ux, uy - e)) / (2 * e)
    depth = np.clip(-sd / 3.2, 0, 1)
    tilt = np.sqrt(np.clip(1 - depth, 0, 1)) * 0.95
    g = np.hypot(gx, gy) + 1e-9
    hn = np.stack([gx / g * tilt, gy / g * tilt, np.sqrt(np.clip(1 - tilt * tilt, 0, 1))], -1)
    ndl = np.clip(hn @ L_KEY, 0, 1)
    ndf = np.clip(hn @ L_FILL, 0, 1)
    ndh = np.clip(hn @ H_KEY, 0, 1)
    ndhf = np.clip(hn @ H_FILL, 0, 1)
    head_col = (RUBBER * 1.3 * (0.3 + 0.8 * ndl + 0.3 * ndf)[..., None]
                + (0.16 * np.power(ndh, 22.0) + 0.5 * np.power(ndh, 120.0) + 0.05 * np.power(ndhf, 14.0))[..., None])
    # Boot ribs.
    ribs = (uy > 50.5) & (uy < 58.5)
    rib = 0.5 + 0.5 * np.cos((uy - 50.5) * 2 * np.pi / 1.6)
    head_col = np.where(ribs[..., None], head_col * (0.55 + 0.6 * rib[..., None]), head_col)
    # Chrome end cap on the housing, over the socket.
    sx, sy = G.SOCKET
    r = np.hypot(ux - sx, uy - (sy + 0.4))
    cap = np.clip((5.6 - r) * S + 0.5, 0, 1)
    zc = np.sqrt(np.clip(1 - (r / 5.6) ** 2, 0, 1))
    cn = np.stack([(ux - sx) / 5.6 * 0.8, (uy - sy - 0.4) / 5.6 * 0.8, np.maximum(zc, 0.6)], -1)
    cn /= np.linalg.norm(cn, axis=-1, keepdims=True)
    cdh = np.clip(cn @ H_KEY, 0, 1)
    env = 0.10 + 0.30 * smoothstep(-1.0, 1.0, -((ux - sx) * 0.6 + (uy - sy) * 0.8) / 5.6)
    ring = 0.04 * np.sin(r * 8.0)
    chrome = env + ring + 1.4 * np.power(cdh, 80.0) + 0.2 * np.power(cdh, 10.0)
    chrome_col = chrome[..., None] * np.array([0.95, 0.97, 1.0])
    lip = np.clip((6.3 - r) * S + 0.5, 0, 1) - cap
    head_col = head_col * (1 - lip[..., None] * 0.7)
    head_col = head_col * (1 - cap[..., None]) + chrome_col * cap[..., None]

    def down(a):
        return K.reduce_samples(a, W_PX, H_PX)

    cord_c = down(cord_col * cord_cov[..., None])
    cord_a = down(cord_cov)
    head_c = down(head_col * head_cov[..., None])
    head_a = down(head_cov)
    return cord_c, cord_a, head_c, head_a


def crop(a, origin, size):
    ox = int(round((origin[0] - X0U) * S))
    oy = int(round((origin[1] - Y0U) * S))
    w, h = size
    return a[oy:oy + h, ox:ox + w]


def straight(c, a):
    return rgba_from_linear(c / np.maximum(a, 1e-6)[..., None], a)


def build():
    cord_c, cord_a, head_c, head_a = render()
    out = {}
    out["hw_plughead"] = straight(crop(head_c, *G.PLUG_HEAD), crop(head_a, *G.PLUG_HEAD))
    out["hw_plugcord"] = straight(crop(cord_c, *G.PLUG_CORD), crop(cord_a, *G.PLUG_CORD))
    # Shadow of both, cast down and to the right, soft.
    both = np.maximum(head_a, cord_a)
    moved = np.zeros_like(both)
    dx, dy = int(2.4 * S), int(3.4 * S)
    moved[dy:, dx:] = both[:-dy, :-dx]
    sh = np.clip(0.5 * blur(moved, 5.0) + 0.25 * blur(np.roll(np.roll(both, 2, 0), 1, 1), 1.6), 0, 1)
    sh = crop(sh, *G.PLUG_SHADOW)
    hh, ww = sh.shape
    yy, xx = np.mgrid[0:hh, 0:ww]
    edge = np.minimum(np.minimum(xx + 0.5, ww - xx - 0.5), yy + 0.5)
    sh = sh * smoothstep(0.5, 5.0, edge)
    s8 = np.zeros((hh, ww, 4), np.uint8)
    s8[..., 3] = np.clip(np.floor(sh * 255 + 0.5), 0, 255).astype(np.uint8)
    s8[..., 0:3] = np.where(s8[..., 3:4] > 0, np.array([6, 6, 8], np.uint8), 0)
    out["hw_plugshadow"] = s8
    # Ghost: head over cable, the upper part only.
    gc = crop(head_c, *G.PLUG_GHOST) + crop(cord_c, *G.PLUG_GHOST) * (1 - crop(head_a, *G.PLUG_GHOST))[..., None]
    ga = crop(head_a, *G.PLUG_GHOST) + crop(cord_a, *G.PLUG_GHOST) * (1 - crop(head_a, *G.PLUG_GHOST))
    out["hw_plugghost"] = straight(gc, ga)
    return out
