"""Where everything sits on the panel, in panel units (900 x 500) unless a
name says px (picture pixels, two per unit).

The photographs are taken by a camera straight above the panel's centre, so
tall parts lean outward: a point at height z above the face appears moved away
from the camera's foot P by (p - P) * z / (H - z). The knob tops are therefore
a few units off their bases, and the pointer grooves turn round the displaced
top centre, not round the base.
"""

import numpy as np

PANEL_W, PANEL_H = 900, 500
PX_W, PX_H = 1800, 1000

CAMERA_FOOT = np.array([450.0, 250.0])
CAMERA_HEIGHT = 2400.0

# Knobs in the panel's order: centre, big, scale radius (where printed ticks start).
KNOBS = [
    ((92.0, 140.0), True),
    ((92.0, 248.0), True),
    ((92.0, 356.0), True),
    ((818.0, 136.0), False),
    ((818.0, 218.0), False),
    ((818.0, 300.0), False),
    ((818.0, 382.0), False),
]
KNOB_NAMES = ["drive", "squash", "split", "tone", "sub", "mix", "output"]

# Lean of a knob's top face: top centre = centre + lean * (centre - camera foot).
BIG_LEAN = 0.0194
SMALL_LEAN = 0.0135

# Pointer groove, image-space radii from the top centre (units), and the gap in
# px between the groove line's bounding box and its frame's top-left corner.
BIG_GROOVE = (11.2, 28.725)
SMALL_GROOVE = (7.475, 17.725)
BIG_FRAME_GAP = 3.9
SMALL_FRAME_GAP = 4.15

# Frame sizes (px) of each knob's groove atlas: width, height; 16 columns, 256 frames.
GROOVE_FRAMES = [(42, 43), (42, 42), (42, 43), (30, 30), (30, 29), (30, 29), (30, 30)]
GROOVE_STEPS = 256
GROOVE_COLUMNS = 16

# Knob travel: 3/2 pi starting at 3/4 pi (y down: lower left, top, lower right).
TRAVEL_START = 0.75 * np.pi
TRAVEL = 1.5 * np.pi


def lean_height(lean):
    """Height (units) whose top leans by `lean` times its distance from the foot."""
    return lean * CAMERA_HEIGHT / (1.0 + lean)


def step_angle(f):
    return TRAVEL_START + TRAVEL * (np.asarray(f, dtype=np.float64) / (GROOVE_STEPS - 1))


def knob_top_centre(k):
    (cx, cy), big = KNOBS[k]
    lean = BIG_LEAN if big else SMALL_LEAN
    c = np.array([cx, cy])
    return c + lean * (c - CAMERA_FOOT)


def groove_segment(k, f):
    """End points (units) of knob k's groove line at rotation step f."""
    big = KNOBS[k][1]
    r1, r2 = BIG_GROOVE if big else SMALL_GROOVE
    t = knob_top_centre(k)
    a = step_angle(f)
    u = np.stack([np.cos(a), np.sin(a)], axis=-1)
    return t + r1 * u, t + r2 * u


def groove_origins(k):
    """Top-left px of every frame of knob k on the double-density chassis."""
    big = KNOBS[k][1]
    gap = BIG_FRAME_GAP if big else SMALL_FRAME_GAP
    p1, p2 = groove_segment(k, np.arange(GROOVE_STEPS))
    lo = np.minimum(p1, p2)
    return np.floor(2.0 * lo - gap + 0.5).astype(np.int32)


# Fader: the cap's centre runs from y 398 (0 %) to 98 (100 %) at x 678.
FADER_X = 678.0
FADER_FRAMES = 61
FADER_FRAME = (82, 62)
FADER_COLUMNS = 8
FADER_ORIGIN_X = 659.0
FADER_SHADOW_ORIGIN = (656.5, -16.5)


def fader_y(f):
    return 398.0 - 5.0 * np.asarray(f, dtype=np.float64)


def fader_origin_px(f):
    return 1318, int(765 - 10 * f)


# Jack plug sprites: origins in units and sizes in px.
PLUG_HEAD = ((865.5, 26.0), (34, 66))
PLUG_CORD = ((871.0, 53.5), (31, 893))
PLUG_SHADOW = ((858.5, 18.5), (83, 963))
PLUG_GHOST = ((860.0, 24.0), (64, 324))
SOCKET = (874.0, 34.0)

DISC_CENTRE = (450.0, 248.0)
DISC_PX = 736
PLATE_RADIUS = 182.0
HUB_WINDOW = 28.0  # the hub overlay shows the chassis inside this radius

MODE_BOX = (360.0, 462.0, 180.0, 30.0)
PHASE_BOX = (20.0, 420.0, 220.0, 30.0)
SOFT_CLIP = (802.0, 6.0, 850.0, 44.0)
SOFT_CLIP_LAMP = (826.0, 34.0)
LOGO_BOX = (24.0, 14.0, 74.0, 24.0)


def led_centres():
    out = []
    for i in range(22):
        x = 600.0 + 8.6 * i
        out += [(x, 462.0), (x + 4.3, 469.0), (x, 476.0), (x + 4.3, 483.0)]
    return out


# Pinned rows of the tables (frames 0, 64, 128, 192, 255 of the drive and tone knobs):
# the groove geometry above is chosen so that the tables reproduce them exactly.
PINNED_FRAMES = [0, 64, 128, 192, 255]
PINNED = {
    0: [(126, 288), (113, 250), (166, 214), (187, 251), (182, 288)],
    3: [(1617, 275), (1609, 251), (1642, 229), (1656, 252), (1652, 275)],
}


def check_tables():
    """Fails loudly when the groove geometry no longer gives the pinned rows
    or the row-to-row offsets between knobs of one column."""
    o = [groove_origins(k) for k in range(7)]
    for k, rows in PINNED.items():
        got = [tuple(int(v) for v in o[k][f]) for f in PINNED_FRAMES]
        assert got == rows, (k, got)
    for k, base, lo in ((1, 0, 220), (2, 0, 440), (4, 3, 166), (5, 3, 332), (6, 3, 498)):
        dy = o[k][:, 1] - o[base][:, 1]
        dx = o[k][:, 0] - o[base][:, 0]
        assert np.isin(dy, [lo, lo + 1]).all(), (k, np.unique(dy))
        assert (np.abs(dx) <= 1).all(), (k, np.unique(dx))
    return o
