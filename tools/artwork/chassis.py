"""The chassis photograph: the whole panel face at 1800 x 1000 pixels.

Horizontally brushed aluminium lit by a large softbox at the upper left, with
the parts that are fixed to the panel: the seven knob bodies (without their
pointer grooves), the disc well and the spindle seen through the disc's hole,
the fader slot, the two switch tracks, the soft-clip button, the jack socket,
the LED windows, corner screws and the printed labels. Everything the panel
code draws itself (scales, readouts, switch thumbs and labels, lamp, LEDs,
logo, plate under the disc) is left out, so it sits on clean metal.
"""

import numpy as np

import geometry as G
from common import (S, blur, cover, hex_lin, linear_to_srgb, rng, shift, smoothstep,
                    text_mask, to8, value_noise)
import knobs as K

W, H = G.PX_W, G.PX_H

L_DIR = np.array([-0.46, -0.62, 1.0]); L_DIR /= np.linalg.norm(L_DIR)
H_DIR = (L_DIR + np.array([0, 0, 1.0])); H_DIR /= np.linalg.norm(H_DIR)

INK = hex_lin(0x62676F)
METAL = np.array([0.60, 0.615, 0.635], np.float32)


class Develop:
    """Exposure, light falloff, vignette and sensor grain: applied to the
    finished linear picture (and to every sprite cut from the same photograph,
    so the pieces match pixel for pixel)."""

    def __init__(self):
        yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
        u = (xx + 0.5) / W
        v = (yy + 0.5) / H
        # Softbox at the upper left: light falls off gently across the panel.
        d = np.hypot((u - 0.2) * 1.0, (v + 0.3) * 0.9)
        fall = 1.12 - 0.22 * d
        vig = 1.0 - 0.10 * (np.hypot(u - 0.5, (v - 0.5) * 0.75) ** 2.2) * 2.0
        self.gain = (fall * vig).astype(np.float32)
        g = rng("sensor-grain").standard_normal((H, W, 3)).astype(np.float32)
        self.grain = (0.55 / 255.0) * g

    def apply(self, lin, x0=0, y0=0):
        h, w = lin.shape[:2]
        gain = self.gain[y0:y0 + h, x0:x0 + w]
        out = linear_to_srgb(lin * gain[..., None])
        return out + self.grain[y0:y0 + h, x0:x0 + w]


def grid():
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    return (xx + 0.5) / S, (yy + 0.5) / S  # units


def rrect_sd(ux, uy, x, y, w, h, r):
    """Signed distance (units) to a rounded rectangle."""
    cx, cy = x + w / 2, y + h / 2
    qx = np.abs(ux - cx) - (w / 2 - r)
    qy = np.abs(uy - cy) - (h / 2 - r)
    out = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) + np.minimum(np.maximum(qx, qy), 0)
    return out - r


def disc_sd(ux, uy, cx, cy, r):
    return np.hypot(ux - cx, uy - cy) - r


def brushed(name, sx, sy, shape=(H, W)):
    n = rng(name).standard_normal(shape).astype(np.float32)
    b = blur(n, sx, sy)
    return b / (b.std() + 1e-9)


class Chassis:
    def __init__(self):
        self.dev = Develop()
        self.ux, self.uy = grid()
        self.height = np.zeros((H, W), np.float32)  # px
        self.albedo = np.empty((H, W, 3), np.float32)
        self.spec = np.zeros((H, W), np.float32)
        self.extra = np.zeros((H, W, 3), np.float32)  # emitted/overlaid light
        self.shadow = np.ones((H, W), np.float32)

    # -- surface ----------------------------------------------------------------

    def metal(self):
        n1 = brushed("brush-long", 60, 0.45)
        n2 = brushed("brush-mid", 9, 0.35)
        n3 = brushed("brush-fine", 1.6, 0.3)
        blotch = value_noise((H, W), 220, "anodise-blotch")
        tex = 1.0 + 0.018 * n1 + 0.016 * n2 + 0.012 * n3 + 0.008 * blotch
        # Sparse deeper scratches along the brushing.
        r = rng("scratches")
        scratch = np.zeros((H, W), np.float32)
        for _ in range(140):
            y = r.uniform(0, H)
            x0 = r.uniform(-200, W)
            length = r.uniform(40, 420)
            slope = r.normal(0, 0.004)
            amp = r.uniform(0.3, 1.0) * (1 if r.uniform() < 0.6 else -1)
            xs = np.arange(int(max(x0, 0)), int(min(x0 + length, W)))
            if len(xs) == 0:
                continue
            ys = (y + (xs - x0) * slope).astype(np.int32)
            ok = (ys >= 0) & (ys < H)
            fade = np.sin(np.pi * (xs - x0) / length)
            scratch[ys[ok], xs[ok]] += amp * fade[ok]
        scratch = blur(scratch, 1.2, 0.4) * 1.5
        self.brush = (n1, n2, n3)
        tex = tex + 0.02 * scratch
        # A few specks of dust that the photographer did not blow away.
        dust = np.zeros((H, W), np.float32)
        for _ in range(160):
            x, y = int(r.uniform(0, W)), int(r.uniform(0, H))
            dust[y, x] += r.uniform(0.4, 1.0) * (1 if r.uniform() < 0.7 else -0.6)
        self.dust = blur(dust, 0.6) * 6.0
        tex = tex + 0.05 * self.dust
        self.albedo[:] = METAL[None, None, :] * tex[..., None]
        # Horizontal brushing spreads the softbox into a broad vertical sheen.
        u = self.ux / G.PANEL_W
        v = self.uy / G.PANEL_H
        band = 0.55 * np.exp(-((u - 0.30) / 0.22) ** 2) + 0.25 * np.exp(-((u - 0.78) / 0.12) ** 2)
        band *= (1.0 - 0.25 * v)
        self.spec += (0.055 * band * (1.0 + 0.55 * n1 + 0.45 * n2 + 0.3 * n3 + 0.4 * scratch)).astype(np.float32)

    # -- relief -------------------------------------------------------------------

    def relief(self):
        ux, uy = self.ux, self.uy
        h = self.height
        # Panel edge: a rounded chamfer all round.
        e = np.minimum.reduce([ux, uy, G.PANEL_W - ux, G.PANEL_H - uy])
        h -= 6.0 * (1 - smoothstep(0.0, 3.0, e)) ** 2
        # Disc well.
        cx, cy = G.DISC_CENTRE
        sd = disc_sd(ux, uy, cx, cy, 188.0)
        h -= 8.0 * smoothstep(1.2, -0.6, sd)
        # Switch tracks.
        for (x, y, w, hh) in (G.MODE_BOX, G.PHASE_BOX):
            sd = rrect_sd(ux, uy, x, y, w, hh, hh / 2)
            h -= 4.0 * smoothstep(0.9, -0.7, sd)
        # Fader slot.
        sd = rrect_sd(ux, uy, G.FADER_X - 1.9, 84.0, 3.8, 328.0, 1.9)
        h -= 14.0 * smoothstep(0.45, -0.45, sd)
        # LED windows.
        for (x, y) in G.led_centres():
            pass  # drawn as lenses below; their relief is too small to matter
        self.height = h

    def light_relief(self):
        h = blur(self.height, 0.7)
        gx = np.zeros_like(h)
        gy = np.zeros_like(h)
        gx[:, 1:-1] = (h[:, 2:] - h[:, :-2]) * 0.5
        gy[1:-1, :] = (h[2:, :] - h[:-2, :]) * 0.5
        nx, ny, nz = -gx, -gy, np.ones_like(h)
        norm = np.sqrt(nx * nx + ny * ny + nz * nz)
        nx, ny, nz = nx / norm, ny / norm, nz / norm
        ndl = np.clip(nx * L_DIR[0] + ny * L_DIR[1] + nz * L_DIR[2], 0, 1) / L_DIR[2]
        ndh = np.clip(nx * H_DIR[0] + ny * H_DIR[1] + nz * H_DIR[2], 0, 1)
        self.diffuse = (0.35 + 0.65 * ndl).astype(np.float32)
        self.relief_spec = (0.25 * (np.power(ndh, 60.0) - np.power(H_DIR[2], 60.0))).astype(np.float32)
        # Shadows cast by rims into the recesses (marching towards the light).
        d = np.array([L_DIR[0], L_DIR[1]]); d /= np.linalg.norm(d)
        tan_e = L_DIR[2] / np.hypot(L_DIR[0], L_DIR[1])
        occ = np.zeros_like(h)
        for t in range(1, 26):
            sh = shift(h, -d[0] * t, -d[1] * t)
            occ = np.maximum(occ, sh - h - t * tan_e)
        self.shadow *= (1.0 - 0.55 * smoothstep(0.0, 3.0, blur(occ, 1.0))).astype(np.float32)
        # Ambient occlusion of cavities.
        cav = np.clip(blur(h, 6.0) - h, 0, None)
        self.shadow *= (1.0 - 0.5 * smoothstep(0.0, 6.0, cav)).astype(np.float32)

    # -- painted and fitted parts ------------------------------------------------

    def recess_floors(self):
        ux, uy = self.ux, self.uy
        a = self.albedo
        # Switch track floors: bead-blasted, a little darker than the face.
        for (x, y, w, hh) in (G.MODE_BOX, G.PHASE_BOX):
            m = cover(rrect_sd(ux, uy, x + 0.8, y + 0.8, w - 1.6, hh - 1.6, hh / 2 - 0.8) * S)
            fine = 1.0 + 0.03 * self.brush[2] * 0.3
            floor = np.array([0.50, 0.515, 0.54], np.float32)[None, None, :] * fine[..., None]
            a[:] = a * (1 - m[..., None]) + floor * m[..., None]
            self.spec *= (1 - 0.8 * m)
            # The upper-left wall shades the floor.
            out = 1 - cover(rrect_sd(ux - 1.2, uy - 1.6, x, y, w, hh, hh / 2) * S)
            self.shadow *= 1 - 0.45 * blur(out, 2.5) * m
        # Fader slot interior.
        m = cover(rrect_sd(ux, uy, G.FADER_X - 1.6, 84.3, 3.2, 327.4, 1.6) * S)
        a[:] = a * (1 - m[..., None]) + np.array([0.012, 0.012, 0.013])[None, None, :] * m[..., None]
        self.spec *= (1 - m)
        # Disc well floor.
        cx, cy = G.DISC_CENTRE
        m = cover(disc_sd(ux, uy, cx, cy, 187.2) * S)
        r = np.hypot(ux - cx, uy - cy)
        floor = np.array([0.20, 0.205, 0.215], np.float32)
        a[:] = a * (1 - m[..., None]) + floor[None, None, :] * m[..., None]
        self.spec *= (1 - 0.7 * m)
        # The plate under the disc throws a soft shadow into the gap.
        plate = cover(disc_sd(ux - 1.4, uy - 2.0, cx, cy, G.PLATE_RADIUS) * S)
        self.shadow *= 1.0 - 0.7 * blur(plate, 3.0) * m

    def spindle(self):
        """Seen through the disc's hole: a turned clamp ring and a chrome spindle."""
        ux, uy = self.ux, self.uy
        cx, cy = G.DISC_CENTRE
        x0, x1 = int((cx - 32) * S), int((cx + 32) * S)
        y0, y1 = int((cy - 32) * S), int((cy + 32) * S)
        sx, sy = ux[y0:y1, x0:x1] - cx, uy[y0:y1, x0:x1] - cy
        r = np.hypot(sx, sy)
        phi = np.arctan2(sy, sx)
        col = np.zeros(r.shape + (3,), np.float32)
        # Clamp ring: dark anodised with turning marks and a sheen.
        rn = rng("spindle-rings").standard_normal(2048).astype(np.float32)
        ring = 0.5 * (rn[(r / 0.3).astype(np.int32) % 2048] + rn[(r / 0.3 + 0.5).astype(np.int32) % 2048])
        th = -np.sin(phi) * H_DIR[0] + np.cos(phi) * H_DIR[1]
        an = np.power(np.clip(1 - th * th / 0.16, 0, 1), 10.0)
        ringc = 0.028 + 0.10 * an * (1 + 0.4 * ring)
        col[:] = ringc[..., None] * np.array([1.0, 1.0, 1.06])[None, None, :]
        # Raised lip at the ring's outer edge.
        lip = smoothstep(25.5, 27.0, r) * (1 - smoothstep(27.0, 28.5, r))
        lit = np.clip(-(np.cos(phi) * L_DIR[0] + np.sin(phi) * L_DIR[1]), 0, 1)
        col += (lip * (0.05 + 0.25 * lit))[..., None]
        # Chrome spindle dome.
        rs = 13.6
        inside = cover((r - rs) * S)
        zr = np.sqrt(np.clip(1 - (r / rs) ** 2, 0, 1))
        nx, ny, nz = sx / rs, sy / rs, zr
        ndh = np.clip(nx * H_DIR[0] + ny * H_DIR[1] + nz * H_DIR[2], 0, 1)
        refl = 0.10 + 0.35 * smoothstep(0.2, 0.95, -(nx * 0.6 + ny * 0.8) * 0.5 + 0.5) * nz
        dome = refl + 1.6 * np.power(ndh, 70.0) + 0.3 * np.power(ndh, 8.0)
        dome *= 0.35 + 0.65 * smoothstep(0.0, 0.35, zr)
        dimple = cover((r - 2.2) * S)
        dome = dome * (1 - dimple * 0.85)
        col = col * (1 - inside[..., None]) + (dome[..., None] * np.array([0.95, 0.97, 1.0])) * inside[..., None]
        # A soft shadow of the dome on the ring.
        sh = blur(cover((np.hypot(sx - 1.5, sy - 2.0) - rs) * S), 3.0)
        col *= (1 - 0.55 * sh * (1 - inside))[..., None]
        m = cover((r - 29.5) * S)
        blk = self.final_lin[y0:y1, x0:x1]
        self.final_lin[y0:y1, x0:x1] = blk * (1 - m[..., None]) + col * m[..., None]

    def print_labels(self):
        items = []
        em = lambda size: size * S  # the panel code's text size equals the em size
        for k, name in enumerate(G.KNOB_NAMES):
            (cx, cy), big = G.KNOBS[k]
            if big:
                items.append((name, (cx + 76) * S, (cy - 1.5) * S, em(8.0), "l", 0.03))
            else:
                items.append((name, (cx - 54) * S, (cy - 1.5) * S, em(8.0), "r", 0.03))
        items.append(("amount", G.FADER_X * S, 74.0 * S, em(7.5), "m", 0.03))
        items.append(("soft clip", 826.0 * S, 54.5 * S, em(7.0), "m", 0.03))
        items.append(("input", 591.0 * S, 475.5 * S, em(7.0), "r", 0.03))
        m = text_mask((H, W), items)
        # Fader ticks, every 10 %, longer at 0, 50 and 100 %.
        ux, uy = self.ux, self.uy
        ticks = np.zeros((H, W), np.float32)
        for i in range(11):
            y = 398.0 - 30.0 * i
            length = 6.5 if i % 5 == 0 else 4.0
            sd = rrect_sd(ux, uy, 703.0, y - 0.45, length, 0.9, 0.3)
            ticks = np.maximum(ticks, cover(sd * S))
        m = np.maximum(m, ticks * 0.95)
        self.albedo[:] = self.albedo * (1 - m[..., None]) + (INK * 0.92)[None, None, :] * m[..., None]
        self.spec *= (1 - 0.7 * m)

    def leds(self):
        """Unlit LED windows: frosted lenses in small holes."""
        for (x, y) in G.led_centres():
            x0, y0 = int((x - 4) * S), int((y - 4) * S)
            sub = np.s_[y0:y0 + 16, x0:x0 + 16]
            ux, uy = self.ux[sub] - x, self.uy[sub] - y
            r = np.hypot(ux, uy)
            hole = cover((r - 1.75) * S)
            lens = cover((r - 1.45) * S)
            rim_shadow = cover((np.hypot(ux - 0.35, uy - 0.45) - 1.75) * S)
            col = self.final_lin[sub]
            col = col * (1 - hole[..., None]) + np.array([0.05, 0.05, 0.055])[None, None, :] * hole[..., None]
            z = np.sqrt(np.clip(1 - (r / 1.45) ** 2, 0, 1))
            lcol = (0.34 + 0.18 * z - 0.10 * (ux * 0.6 + uy * 0.8) / 1.45)
            spot = np.exp(-((ux + 0.45) ** 2 + (uy + 0.55) ** 2) / 0.12) * 0.9
            lc = (lcol + spot)[..., None] * np.array([0.93, 0.95, 1.0])[None, None, :]
            col = col * (1 - lens[..., None]) + lc * lens[..., None]
            col *= (1 - 0.25 * (rim_shadow - lens).clip(0, 1))[..., None]
            self.final_lin[sub] = col

    def screws(self):
        for (x, y), rot in (((10.0, 10.0), 0.3), ((890.0, 10.0), 1.1), ((10.0, 490.0), 2.0), ((890.0, 490.0), 0.7)):
            x0, y0 = int((x - 9) * S), int((y - 9) * S)
            x0 = min(max(x0, 0), W - 36)
            y0 = min(max(y0, 0), H - 36)
            sub = np.s_[y0:y0 + 36, x0:x0 + 36]
            ux, uy = self.ux[sub] - x, self.uy[sub] - y
            r = np.hypot(ux, uy)
            rs = 4.6
            head = cover((r - rs) * S)
            z = np.sqrt(np.clip(1 - (r / rs) ** 2, 0, 1)) * 0.55 + 0.45
            nx, ny = ux / rs * 0.6, uy / rs * 0.6
            nz = np.sqrt(np.clip(1 - nx * nx - ny * ny, 0, 1))
            ndl = np.clip(nx * L_DIR[0] + ny * L_DIR[1] + nz * L_DIR[2], 0, 1)
            ndh = np.clip(nx * H_DIR[0] + ny * H_DIR[1] + nz * H_DIR[2], 0, 1)
            c = 0.10 + 0.22 * ndl + 0.9 * np.power(ndh, 40.0)
            # Hex socket.
            ang = np.arctan2(uy, ux) - rot
            hexr = 1.75 / np.cos(((ang + np.pi / 6) % (np.pi / 3)) - np.pi / 6)
            sock = cover((r - hexr) * S)
            c = c * (1 - sock * 0.92)
            col = np.dstack([c * 0.95, c * 0.97, c]) 
            shadow = blur(cover((np.hypot(ux - 0.9, uy - 1.2) - rs) * S), 1.6)
            base = self.final_lin[sub] * (1 - 0.45 * shadow * (1 - head))[..., None]
            self.final_lin[sub] = base * (1 - head[..., None]) + col * head[..., None]

    def socket(self):
        """Jack socket: knurled nut on a washer, the hole dark."""
        x, y = G.SOCKET
        x0, y0 = int((x - 20) * S), int((y - 20) * S)
        sub = np.s_[y0:y0 + 80, x0:x0 + 80]
        ux, uy = self.ux[sub] - x, self.uy[sub] - y
        r = np.hypot(ux, uy)
        phi = np.arctan2(uy, ux)
        col = self.final_lin[sub].copy()
        # Shadow of nut and washer.
        sh = blur(cover((np.hypot(ux - 1.6, uy - 2.2) - 12.0) * S), 3.0)
        col *= (1 - 0.5 * sh)[..., None]
        # Washer.
        wm = cover((r - 12.6) * S)
        wn = np.clip(-(np.cos(phi) * L_DIR[0] + np.sin(phi) * L_DIR[1]), 0, 1)
        wc = 0.18 + 0.18 * wn + 0.05 * np.sin(r * 9.0)
        col = col * (1 - wm[..., None]) + np.dstack([wc * 0.97, wc * 0.98, wc]) * wm[..., None]
        # Hex nut, chrome.
        hexr = 10.4 / np.cos(((phi - 0.26 + np.pi / 6) % (np.pi / 3)) - np.pi / 6)
        nm = cover((r - hexr) * S)
        facet = np.floor((phi - 0.26 + np.pi / 6) / (np.pi / 3))
        fa = facet * (np.pi / 3) + 0.26
        fx, fy = np.cos(fa), np.sin(fa)
        edge = smoothstep(hexr - 2.2, hexr - 0.2, r)
        nx, ny = fx * 0.7 * edge, fy * 0.7 * edge
        nz = np.sqrt(np.clip(1 - nx * nx - ny * ny, 0, 1))
        ndl = np.clip(nx * L_DIR[0] + ny * L_DIR[1] + nz * L_DIR[2], 0, 1)
        ndh = np.clip(nx * H_DIR[0] + ny * H_DIR[1] + nz * H_DIR[2], 0, 1)
        top_refl = 0.22 + 0.25 * smoothstep(-1, 1, -(ux * 0.6 + uy * 0.8) / 10.0)
        nc = top_refl * (1 - edge) + edge * (0.08 + 0.5 * ndl) + 1.3 * np.power(ndh, 50.0)
        nc += 0.04 * np.sin(r * 6.0) * (1 - edge)
        col = col * (1 - nm[..., None]) + np.dstack([nc * 0.96, nc * 0.98, nc]) * nm[..., None]
        # Threaded bush and the dark hole.
        bm = cover((r - 6.4) * S)
        bc = 0.10 + 0.10 * wn + 0.06 * np.sin(r * 14.0)
        col = col * (1 - bm[..., None]) + np.dstack([bc, bc, bc * 1.03]) * bm[..., None]
        hm = cover((r - 4.1) * S)
        depth = 0.004 + 0.03 * smoothstep(4.1, 2.5, np.hypot(ux + 0.8, uy + 1.0))
        col = col * (1 - hm[..., None]) + np.dstack([depth, depth, depth]) * hm[..., None]
        self.final_lin[sub] = col

    def button(self):
        """The soft-clip button: a light grey cap with a frosted lamp window."""
        x0u, y0u, x1u, y1u = 804.0, 8.0, 848.0, 42.0
        X0, Y0 = int((x0u - 8) * S), int((y0u - 6) * S)
        sub = np.s_[Y0:Y0 + 120, X0:X0 + 128]
        ux, uy = self.ux[sub], self.uy[sub]
        col = self.final_lin[sub].copy()
        sd = rrect_sd(ux, uy, x0u, y0u, x1u - x0u, y1u - y0u, 6.0)
        # Surround: a thin dark gap round the cap.
        gap = cover((rrect_sd(ux, uy, x0u - 1.1, y0u - 1.1, x1u - x0u + 2.2, y1u - y0u + 2.2, 7.0)) * S)
        col *= (1 - 0.75 * gap)[..., None]
        sh = blur(cover(rrect_sd(ux - 1.5, uy - 2.2, x0u, y0u, x1u - x0u, y1u - y0u, 6.0) * S), 3.2)
        col *= (1 - 0.45 * sh * (1 - cover(sd * S)))[..., None]
        cap = cover(sd * S)
        inner = np.clip(-sd / 3.5, 0, 1)
        bev = 1 - inner
        # Bevel normal from the distance field's gradient.
        gy, gx = np.gradient(sd)
        gn = np.hypot(gx, gy) + 1e-6
        nx, ny = gx / gn * 0.75 * bev, gy / gn * 0.75 * bev
        nz = np.sqrt(np.clip(1 - nx * nx - ny * ny, 0, 1))
        ndl = np.clip(nx * L_DIR[0] + ny * L_DIR[1] + nz * L_DIR[2], 0, 1) / L_DIR[2]
        ndh = np.clip(nx * H_DIR[0] + ny * H_DIR[1] + nz * H_DIR[2], 0, 1)
        v = (uy - y0u) / (y1u - y0u)
        base = 0.62 - 0.08 * v
        c = base * (0.55 + 0.45 * ndl) + 0.25 * np.power(ndh, 14.0) * bev + 0.05 * np.power(ndh, 3.0)
        capc = np.dstack([c * 0.97, c * 0.98, c])
        # Lamp window.
        lx, ly = G.SOFT_CLIP_LAMP
        lr = np.hypot(ux - lx, uy - ly)
        lw = cover((lr - 3.9) * S)
        ring = cover((lr - 4.6) * S) - lw
        lz = np.sqrt(np.clip(1 - (lr / 3.9) ** 2, 0, 1))
        lc = 0.42 + 0.2 * lz + 0.8 * np.exp(-((ux - lx + 1.1) ** 2 + (uy - ly + 1.3) ** 2) / 0.5)
        capc = capc * (1 - ring[..., None] * 0.55)
        capc = capc * (1 - lw[..., None]) + np.dstack([lc * 0.94, lc * 0.96, lc]) * lw[..., None]
        col = col * (1 - cap[..., None]) + capc * cap[..., None]
        self.final_lin[sub] = col

    # -- knobs -----------------------------------------------------------------

    def knob_shadows(self):
        self.knob_models = [K.Knob(k) for k in range(7)]
        for kn in self.knob_models:
            x0, y0, w, h = kn.bbox_px(pad=60.0)
            x0, y0 = max(x0, 0), max(y0, 0)
            w, h = min(w, W - x0), min(h, H - y0)
            dens = np.zeros((h, w), np.float32)
            for zf in (0.05, 0.2, 0.35, 0.5, 0.7, 0.85, 1.0):
                z = zf * kn.h
                sil = kn.silhouette(z, 0.26 * z, 0.36 * z, x0, y0, w, h)
                sil = blur(sil, (1.5 + 0.22 * z) * S)
                dens = np.maximum(dens, sil * (1.0 - 0.35 * zf))
            contact = blur(kn.silhouette(0.0, 0.8, 1.1, x0, y0, w, h), 3.5 * S)
            wide = blur(kn.silhouette(0.0, 0.1 * kn.h, 0.14 * kn.h, x0, y0, w, h), 0.35 * kn.h * S)
            sh = (1.0 - 0.8 * dens) * (1.0 - 0.7 * contact) * (1.0 - 0.35 * wide)
            self.shadow[y0:y0 + h, x0:x0 + w] *= np.clip(sh, 0.2, 1.0)

    def knobs(self):
        for kn in self.knob_models:
            x0, y0, w, h = kn.bbox_px(pad=2.0)
            c, a = kn.render(x0, y0, w, h)
            blk = self.final_lin[y0:y0 + h, x0:x0 + w]
            self.final_lin[y0:y0 + h, x0:x0 + w] = blk * (1 - a[..., None]) + c

    # -- all together -------------------------------------------------------------

    def render(self):
        self.metal()
        self.relief()
        self.light_relief()
        self.recess_floors()
        self.print_labels()
        self.knob_shadows()
        lin = self.albedo * (self.diffuse * self.shadow)[..., None]
        lin += ((self.spec + self.relief_spec) * self.shadow)[..., None] * np.array([0.98, 0.99, 1.0])[None, None, :]
        self.final_lin = lin.astype(np.float32)
        self.spindle()
        self.leds()
        self.screws()
        self.socket()
        self.button()
        self.knobs()
        rgb = self.dev.apply(self.final_lin)
        self.rgb8 = to8(rgb)
        return self.rgb8
