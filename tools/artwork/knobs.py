"""Knob photographs: black anodised aluminium knobs with a knurled skirt,
machined (bright) chamfers and a concentric-turned top face carrying an
engraved pointer line.

A knob is a solid of revolution seen by the panel camera in perspective. For
every sample the generator finds the highest point of the solid on the
sample's view ray, segment by segment of the profile, and shades it. The
pointer groove is not part of the chassis photograph: it is rendered on its
own for each of the 256 rotation steps (see grooves.py) from the same top-face
shading, so that groove frames blend into the chassis without a seam.
"""

import numpy as np

import geometry as G
from common import smoothstep, rng

SS = 3  # samples per pixel along each axis

L_KEY = np.array([-0.46, -0.62, 1.0]);  L_KEY /= np.linalg.norm(L_KEY)
L_FILL = np.array([0.85, -0.15, 0.55]); L_FILL /= np.linalg.norm(L_FILL)
VIEW = np.array([0.0, 0.0, 1.0])
H_KEY = (L_KEY + VIEW) / np.linalg.norm(L_KEY + VIEW)
H_FILL = (L_FILL + VIEW) / np.linalg.norm(L_FILL + VIEW)

ANODISED = np.array([0.020, 0.021, 0.024], np.float32)
MACHINED = np.array([0.36, 0.37, 0.39], np.float32)
ENGRAVED = np.array([0.62, 0.63, 0.65], np.float32)


def sample_grid(x0, y0, w, h):
    """Sample positions (px) of a w x h pixel block, SS x SS per pixel."""
    o = (np.arange(SS) + 0.5) / SS
    xs = x0 + (np.arange(w)[:, None] + o[None, :]).reshape(-1)
    ys = y0 + (np.arange(h)[:, None] + o[None, :]).reshape(-1)
    X, Y = np.meshgrid(xs, ys)
    return X.astype(np.float64), Y.astype(np.float64)


def reduce_samples(a, w, h):
    """Averages SS x SS samples back to pixels."""
    if a.ndim == 2:
        return a.reshape(h, SS, w, SS).mean(axis=(1, 3)).astype(np.float32)
    return a.reshape(h, SS, w, SS, a.shape[-1]).mean(axis=(1, 3)).astype(np.float32)


class Knob:
    def __init__(self, k):
        (cx, cy), big = G.KNOBS[k]
        self.k = k
        self.big = big
        self.c = np.array([cx, cy])
        self.lean = G.BIG_LEAN if big else G.SMALL_LEAN
        self.h = G.lean_height(self.lean)
        s = 1.0 if big else 25.0 / 38.0
        h = self.h
        # (z0, z1, R0, R1, material) from the bottom up, base-space units.
        self.segments = [
            (0.00 * h, 0.42 * h, 38.0 * s, 37.8 * s, "knurl"),
            (0.42 * h, 0.45 * h, 37.8 * s, 36.3 * s, "chamfer"),
            (0.45 * h, 0.955 * h, 34.2 * s, 34.0 * s, "body"),
            (0.955 * h, 1.00 * h, 34.0 * s, 32.0 * s, "chamfer"),
        ]
        self.top_radius = 32.0 * s
        self.outer = 38.0 * s
        self.top_centre = G.knob_top_centre(k)
        self.mag = G.CAMERA_HEIGHT / (G.CAMERA_HEIGHT - h)
        self.knurl_count = 150 if big else 110
        r = rng("knob-rings-%d" % (0 if big else 1))
        self.ring_noise = r.standard_normal(4096).astype(np.float32)

    # -- geometry -------------------------------------------------------------

    def bbox_px(self, pad=6.0):
        t = self.top_centre
        r = self.outer * self.mag + pad
        x0 = int(np.floor(2 * (min(self.c[0], t[0]) - r)))
        x1 = int(np.ceil(2 * (max(self.c[0], t[0]) + r)))
        y0 = int(np.floor(2 * (min(self.c[1], t[1]) - r)))
        y1 = int(np.ceil(2 * (max(self.c[1], t[1]) + r)))
        return x0, y0, x1 - x0, y1 - y0

    def _ray(self, qx, qy, z):
        """Base-space position at height z on the view ray through image point q."""
        f = z / G.CAMERA_HEIGHT
        x = qx - (qx - G.CAMERA_FOOT[0]) * f
        y = qy - (qy - G.CAMERA_FOOT[1]) * f
        return x - self.c[0], y - self.c[1]

    def trace(self, qx, qy):
        """Visible surface at image points q (units): returns hit kind index,
        height, base-space offsets dx, dy from the axis and the profile slope."""
        n = qx.shape
        kind = np.full(n, -1, np.int8)
        zhit = np.zeros(n)
        dxh = np.zeros(n)
        dyh = np.zeros(n)
        slope = np.zeros(n)
        ledge = np.zeros(n, bool)
        todo = np.ones(n, bool)

        # The top face first.
        dx, dy = self._ray(qx, qy, self.h)
        top = todo & (np.hypot(dx, dy) <= self.top_radius)
        kind[top] = 10
        zhit[top] = self.h
        dxh[top], dyh[top] = dx[top], dy[top]
        todo &= ~top

        for i in range(len(self.segments) - 1, -1, -1):
            z0, z1, r0, r1, _ = self.segments[i]

            def g(z):
                ex, ey = self._ray(qx, qy, z)
                return np.hypot(ex, ey) - (r0 + (r1 - r0) * (z - z0) / (z1 - z0))

            g1 = g(z1)
            at_top = todo & (g1 <= 0)
            if at_top.any():
                # Reached the top edge of this segment: a ledge (flat ring)
                # when the segment above is narrower, else its own surface.
                kind[at_top] = i
                zhit[at_top] = z1
                ex, ey = self._ray(qx, qy, z1)
                dxh[at_top], dyh[at_top] = ex[at_top], ey[at_top]
                ledge |= at_top
                todo &= ~at_top
            g0 = g(z0)
            side = todo & (g0 <= 0)
            if side.any():
                lo = np.full(n, z0)
                hi = np.full(n, z1)
                glo = g0
                ghi = g1
                for _ in range(4):  # secant steps on a nearly linear function
                    zm = lo + (hi - lo) * np.clip(glo / np.where(glo - ghi == 0, 1, glo - ghi), 0, 1)
                    gm = g(zm)
                    inside = gm <= 0
                    lo = np.where(inside, zm, lo)
                    glo = np.where(inside, gm, glo)
                    hi = np.where(inside, hi, zm)
                    ghi = np.where(inside, ghi, gm)
                zs = lo
                ex, ey = self._ray(qx, qy, zs)
                kind[side] = i
                zhit[side] = zs[side]
                dxh[side], dyh[side] = ex[side], ey[side]
                slope[side] = (r1 - r0) / (z1 - z0)
                todo &= ~side
        return kind, zhit, dxh, dyh, slope, ledge

    # -- shading --------------------------------------------------------------

    def top_shade(self, ix, iy):
        """Linear colour of the top face at image-space offsets (units) from
        the top centre. Depends on the radius only through the turning marks,
        so it is the same at every rotation of the knob."""
        r = np.hypot(ix, iy)
        phi = np.arctan2(iy, ix)
        tx, ty = -np.sin(phi), np.cos(phi)  # the turning direction
        # Fine turning marks: a random groove depth for every 0.07 units of radius.
        pos = r / 0.07
        i0 = np.floor(pos).astype(np.int64) % 4096
        f = pos - np.floor(pos)
        ring = self.ring_noise[i0] * (1 - f) + self.ring_noise[(i0 + 1) % 4096] * f
        ring2 = self.ring_noise[(np.floor(r / 0.9).astype(np.int64) + 1700) % 4096]
        col = np.empty(r.shape + (3,), np.float32)
        th_key = tx * H_KEY[0] + ty * H_KEY[1]
        th_fill = tx * H_FILL[0] + ty * H_FILL[1]
        aniso = np.power(np.clip(1.0 - th_key * th_key / 0.16, 0, 1), 14.0)
        aniso_w = np.power(np.clip(1.0 - th_key * th_key / 0.16, 0, 1), 2.5)
        aniso_f = np.power(np.clip(1.0 - th_fill * th_fill / 0.30, 0, 1), 10.0)
        mod = 1.0 + 0.45 * ring + 0.2 * ring2
        spec = (0.075 * aniso + 0.010 * aniso_w) * mod + 0.012 * aniso_f * mod
        # The softbox's broad reflection: a little brighter towards the light.
        toward = -(ix * L_KEY[0] + iy * L_KEY[1]) / (np.hypot(L_KEY[0], L_KEY[1]) * self.top_radius)
        env = 0.006 + 0.006 * np.clip(toward + 0.6, 0, 2) ** 1.5
        diff = ANODISED * (0.55 + 0.45 * L_KEY[2])
        for ch in range(3):
            col[..., ch] = diff[ch] + spec * (0.96 + 0.04 * ch) + env
        return col

    def groove(self, ix, iy, angle):
        """Engraved pointer line at `angle` (radians): returns (coverage,
        colour) over image-space offsets from the top centre."""
        r1, r2 = G.BIG_GROOVE if self.big else G.SMALL_GROOVE
        inset = 0.45 if self.big else 0.35
        half = 0.62 if self.big else 0.52  # half width in units
        ux, uy = np.cos(angle), np.sin(angle)
        along = ix * ux + iy * uy
        across = -ix * uy + iy * ux
        a = np.clip(along, r1 + inset + half, r2 - inset - half)
        # Rounded ends: distance to the centre line segment.
        d = np.hypot(along - a, across)
        px = 2.0
        cov = np.clip((half - d) * px + 0.5, 0, 1).astype(np.float32)
        # V-shaped cut: the wall facing the light is bright, the other dim.
        s = np.clip(across / half, -1, 1)
        nx = -uy * s * 0.85
        ny = ux * s * 0.85
        nz = np.ones_like(s)
        norm = np.sqrt(nx * nx + ny * ny + nz * nz)
        nx, ny, nz = nx / norm, ny / norm, nz / norm
        ndl = np.clip(nx * L_KEY[0] + ny * L_KEY[1] + nz * L_KEY[2], 0, 1)
        ndh = np.clip(nx * H_KEY[0] + ny * H_KEY[1] + nz * H_KEY[2], 0, 1)
        ndf = np.clip(nx * L_FILL[0] + ny * L_FILL[1] + nz * L_FILL[2], 0, 1)
        ends = smoothstep(0.0, 1.2, np.minimum(along - (r1 + inset), (r2 - inset) - along))
        light = 0.22 + 0.78 * ndl + 0.25 * ndf
        spec = 0.55 * np.power(ndh, 30.0) * (0.6 + 0.4 * ends)
        col = ENGRAVED[None, :] * light.reshape(-1, 1) + spec.reshape(-1, 1)
        col = col.reshape(ix.shape + (3,)).astype(np.float32)
        # The cut's floor is darker where the two walls meet.
        col *= (0.55 + 0.45 * np.abs(s))[..., None] ** 0.6
        return cov, col

    def shade(self, qx, qy, kind, zhit, dx, dy, slope, ledge):
        n = qx.shape
        col = np.zeros(n + (3,), np.float32)
        r = np.maximum(np.hypot(dx, dy), 1e-6)
        erx, ery = dx / r, dy / r
        phi = np.arctan2(dy, dx)
        # Image-space offsets from the top centre for the top face.
        top = kind == 10
        if top.any():
            ix = qx[top] - self.top_centre[0]
            iy = qy[top] - self.top_centre[1]
            col[top] = self.top_shade(ix, iy)
        for i, (z0, z1, r0, r1, mat) in enumerate(self.segments):
            m = (kind == i)
            if not m.any():
                continue
            flat = m & ledge
            wall = m & ~ledge
            if flat.any():
                # The shoulder: satin anodised, lit from above.
                nz = 1.0
                c = ANODISED * (0.55 + 0.45 * L_KEY[2]) + 0.05
                rr = r[flat]
                edge = smoothstep(0.0, 0.6, (self.segments[i][3] - rr))  # soft outer edge
                col[flat] = c[None, :] * (0.8 + 0.2 * edge[:, None])
            if wall.any():
                ex, ey, ph = erx[wall], ery[wall], phi[wall]
                sl = slope[wall]
                nxs, nys, nzs = ex, ey, -sl
                if mat == "knurl":
                    t = 0.55 * np.sin(self.knurl_count * ph)
                    nxs = nxs - t * ey
                    nys = nys + t * ex
                norm = np.sqrt(nxs * nxs + nys * nys + nzs * nzs)
                nxs, nys, nzs = nxs / norm, nys / norm, nzs / norm
                ndl = np.clip(nxs * L_KEY[0] + nys * L_KEY[1] + nzs * L_KEY[2], 0, 1)
                ndf = np.clip(nxs * L_FILL[0] + nys * L_FILL[1] + nzs * L_FILL[2], 0, 1)
                ndh = np.clip(nxs * H_KEY[0] + nys * H_KEY[1] + nzs * H_KEY[2], 0, 1)
                ndhf = np.clip(nxs * H_FILL[0] + nys * H_FILL[1] + nzs * H_FILL[2], 0, 1)
                zf = (zhit[wall] / self.h)
                if mat == "chamfer":
                    base = MACHINED
                    light = 0.05 + 0.35 * ndl + 0.1 * ndf
                    spec = (0.55 * np.power(ndh, 9.0) + 1.2 * np.power(ndh, 90.0)
                            + 0.18 * np.power(ndhf, 12.0))
                    c = base[None, :] * light[:, None] + spec[:, None]
                else:
                    base = ANODISED * (1.0 if mat == "body" else 0.9)
                    light = 0.25 + 0.9 * ndl + 0.45 * ndf
                    gloss = 10.0 if mat == "body" else 16.0
                    spec = 0.12 * np.power(ndh, gloss) + 0.08 * np.power(ndhf, gloss)
                    # Skirt darkens towards the panel (bounce light is lower there).
                    c = base[None, :] * light[:, None] + spec[:, None] + 0.006
                    if mat == "knurl":
                        c = c * (0.55 + 0.45 * smoothstep(0.0, 0.35, zf))[:, None]
                col[wall] = c
        return col

    def render(self, x0, y0, w, h):
        """Colour (linear) and coverage of the knob over a pixel block."""
        X, Y = sample_grid(x0, y0, w, h)
        qx, qy = X / 2.0, Y / 2.0
        kind, zhit, dx, dy, slope, ledge = self.trace(qx, qy)
        col = self.shade(qx, qy, kind, zhit, dx, dy, slope, ledge)
        cov = (kind >= 0).astype(np.float32)
        col *= cov[..., None]
        c = reduce_samples(col, w, h)
        a = reduce_samples(cov, w, h)
        # Colour is premultiplied by coverage here.
        return c, a

    def top_block(self, x0, y0, w, h, angle=None):
        """Top-face colour (linear) over a pixel block that lies wholly on the
        top face, with the pointer groove at `angle` or without it."""
        X, Y = sample_grid(x0, y0, w, h)
        ix = X / 2.0 - self.top_centre[0]
        iy = Y / 2.0 - self.top_centre[1]
        col = self.top_shade(ix, iy)
        if angle is not None:
            cov, gcol = self.groove(ix, iy, angle)
            col = col * (1 - cov[..., None]) + gcol * cov[..., None]
        return reduce_samples(col, w, h)

    def silhouette(self, z, sx, sy, x0, y0, w, h):
        """Coverage of the knob's cross-section at height z moved by (sx, sy)
        units, for cast shadows."""
        X, Y = sample_grid(x0, y0, w, h)
        qx, qy = X / 2.0 - sx, Y / 2.0 - sy
        R = self.outer
        for z0, z1, r0, r1, _ in self.segments:
            if z0 <= z <= z1:
                R = r0 + (r1 - r0) * (z - z0) / (z1 - z0)
        inside = (np.hypot(qx - self.c[0], qy - self.c[1]) <= R).astype(np.float32)
        return reduce_samples(inside, w, h)
