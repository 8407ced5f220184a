"""The compact disc, data side up, 736 x 736 pixels (368 units across).

The silver layer reflects the dark studio and, where the spiral track acts as
a diffraction grating for the softbox and a second lamp, splits their light
into rainbow fans. Radii (units): transparent hole below 23, clear hub to 33,
moulded stacking ring, mirror band 44 to 58, data 58 to 174.5, a thin mirror
edge and the clear rim to 179.
"""

import numpy as np

from common import rng, smoothstep, rgba_from_linear

SIZE = 736
SS = 1
TRACK_PITCH_NM = 1600.0

# Lights (units, relative to the disc centre; z up towards the camera).
CAMERA = np.array([0.0, 2.0, 2400.0])
SOFTBOX_CENTRE = np.array([-203.0, -265.0, 584.0])
SOFTBOX_U = np.array([150.0, -90.0, 0.0])
SOFTBOX_V = np.array([55.0, 90.0, 40.0])
LAMP = np.array([314.0, 114.0, 584.0])
LAMP2 = np.array([-242.0, 230.0, 584.0])


def cie_xyz(lam):
    """Analytic fit of the CIE 1931 colour matching functions (lam in nm)."""
    def g(x, mu, s1, s2):
        s = np.where(x < mu, s1, s2)
        return np.exp(-0.5 * ((x - mu) / s) ** 2)
    x = 1.056 * g(lam, 599.8, 37.9, 31.0) + 0.362 * g(lam, 442.0, 16.0, 26.7) - 0.065 * g(lam, 501.1, 20.4, 26.2)
    y = 0.821 * g(lam, 568.8, 46.9, 40.5) + 0.286 * g(lam, 530.9, 16.3, 31.1)
    z = 1.217 * g(lam, 437.0, 11.8, 36.0) + 0.681 * g(lam, 459.0, 26.0, 13.8)
    return np.stack([x, y, z], -1)


XYZ_TO_RGB = np.array([[3.2406, -1.5372, -0.4986],
                       [-0.9689, 1.8758, 0.0415],
                       [0.0557, -0.2040, 1.0570]])


def spectral_rgb(lam):
    rgb = cie_xyz(lam) @ XYZ_TO_RGB.T
    # Keep the hue of out-of-gamut spectral colours by desaturating them.
    m = np.minimum(rgb.min(-1, keepdims=True), 0)
    rgb = rgb - m
    return np.clip(rgb, 0, None)


# Spectral colour (with the visibility fade) for 360 .. 760 nm in 1 nm steps.
_lam = np.arange(360.0, 761.0)
SPECTRUM = spectral_rgb(_lam) * (smoothstep(380.0, 420.0, _lam) * (1 - smoothstep(680.0, 720.0, _lam)))[:, None]


def lights():
    pts = []
    for i in range(12):
        for j in range(6):
            u = (i + 0.5) / 12 - 0.5
            v = (j + 0.5) / 6 - 0.5
            pts.append((SOFTBOX_CENTRE + u * SOFTBOX_U + v * SOFTBOX_V, 1.0 / 72.0, 0.016))
    for i in range(3):
        pts.append((LAMP + np.array([i * 14.0 - 14.0, 0.0, 0.0]), 1.0 / 3.0, 0.009))
    for i in range(3):
        pts.append((LAMP2 + np.array([0.0, i * 14.0 - 14.0, 0.0]), 0.7 / 3.0, 0.009))
    return pts


def build():
    n = SIZE * SS
    c = (np.arange(n) + 0.5) / SS - SIZE / 2   # px from the centre
    X, Y = np.meshgrid(c / 2.0, c / 2.0)       # units
    r = np.hypot(X, Y)
    phi = np.arctan2(Y, X)
    er = np.stack([np.cos(phi), np.sin(phi)], -1)
    et = np.stack([-np.sin(phi), np.cos(phi)], -1)

    p = np.stack([X, Y, np.zeros_like(X)], -1)
    ko = CAMERA - p
    ko /= np.linalg.norm(ko, axis=-1, keepdims=True)

    data = smoothstep(57.5, 58.5, r) * (1 - smoothstep(174.0, 174.6, r))
    rainbow = np.zeros(X.shape + (3,))
    sheen = np.zeros(X.shape)
    for pos, w, spread in lights():
        ki = p - pos
        ki /= np.linalg.norm(ki, axis=-1, keepdims=True)
        d = ko[..., :2] - ki[..., :2]
        a = (d * et).sum(-1)          # along the track: must be ~0
        b = (d * er).sum(-1)          # across the tracks: sets the wavelength
        tol = np.exp(-0.5 * (a / spread) ** 2)
        for m, wm in ((1, 1.0), (2, 0.35)):
            lam = TRACK_PITCH_NM * np.abs(b) / m
            idx = np.clip(np.rint(lam - 360.0), 0, len(SPECTRUM) - 1).astype(np.int32)
            rainbow += (w * wm * tol)[..., None] * SPECTRUM[idx]
        # Zero order: the mirror image of the light, broad because the layer is not flat.
        sheen += w * np.exp(-0.5 * (np.hypot(d[..., 0], d[..., 1]) / 0.18) ** 2)

    # Silver layer reflecting a dim, graded studio.
    env = 0.17 + 0.13 * smoothstep(-180, 180, -(X * 0.55 + Y * 0.8)) + 0.35 * sheen
    noise = rng("disc-rings").standard_normal(4096)
    rings = noise[(r / 0.35).astype(np.int64) % 4096]
    zones = 1.0 + 0.025 * rings + 0.03 * np.sin(r * 0.23) * smoothstep(60, 80, r)
    silver = np.array([0.87, 0.88, 0.90]) * (env * zones)[..., None]
    col = silver + 3.6 * rainbow * data[..., None] * zones[..., None]
    # Data band edges show as faint darker rings.
    col *= (1 - 0.25 * np.exp(-0.5 * ((r - 58.0) / 0.5) ** 2) - 0.25 * np.exp(-0.5 * ((r - 174.3) / 0.5) ** 2))[..., None]

    alpha = np.ones_like(r)
    # Clear polycarbonate: hub and rim let the plate show through.
    clear_hub = smoothstep(22.6, 23.4, r) * (1 - smoothstep(32.5, 33.5, r))
    stack_ring = smoothstep(33.5, 34.5, r) * (1 - smoothstep(43.5, 44.5, r))
    rim = smoothstep(176.0, 176.6, r)
    clear = np.maximum(clear_hub, rim)
    alpha = np.where(r < 44.0, clear_hub * 0.32 + stack_ring * 0.55, alpha)
    alpha = alpha * (1 - rim) + rim * 0.45
    plastic = np.array([0.55, 0.57, 0.60]) * (0.6 + 0.8 * sheen[..., None])
    edge_hi = np.exp(-0.5 * ((r - 178.4) / 0.35) ** 2) + np.exp(-0.5 * ((r - 23.3) / 0.3) ** 2)
    col = np.where((clear > 0.5)[..., None] | (r < 44.0)[..., None], plastic, col)
    col += (0.5 * edge_hi)[..., None]
    alpha = np.maximum(alpha, np.clip(edge_hi, 0, 1) * 0.8)
    alpha *= 1 - smoothstep(178.7, 179.2, r)
    alpha *= smoothstep(22.6, 23.1, r)

    col = col.reshape(SIZE, SS, SIZE, SS, 3).mean(axis=(1, 3))
    alpha = alpha.reshape(SIZE, SS, SIZE, SS).mean(axis=(1, 3))
    return rgba_from_linear(col.astype(np.float32), alpha.astype(np.float32))
