#!/usr/bin/python3
"""Renders the panel photographs, the wordmarks and the sprite tables.

    tools/artwork/generate.py                   writes resources/*.png and panel/SpriteTables.*
    tools/artwork/generate.py --contact-sheet OUT.png [--knobs a,b,...] [--amount A]
                              [--unplugged] [--meter M]
                                                composes the unit from resources/ into OUT.png

Needs Python 3 with numpy and Pillow (Debian: python3-numpy python3-pil) and
the embedded UI typeface resources/uifont.ttf (tools/fonts/make_fonts.py).
Every run on the same packages writes the same bytes.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

import chassis  # noqa: E402
import contact  # noqa: E402
import disc  # noqa: E402
import fader  # noqa: E402
import geometry as G  # noqa: E402
import grooves  # noqa: E402
import plug  # noqa: E402
import tables  # noqa: E402
import wordmarks  # noqa: E402
from common import RESOURCES, ROOT, save_png  # noqa: E402


def generate(verbose=True):
    t0 = time.time()

    def done(name, arr, mode):
        save_png(os.path.join(RESOURCES, name + ".png"), arr, mode)
        if verbose:
            print("%-18s %5dx%-4d %6.1fs" % (name, arr.shape[1], arr.shape[0], time.time() - t0))

    os.makedirs(RESOURCES, exist_ok=True)
    tables.emit(ROOT)
    done("logo", wordmarks.logo(), "RGBA")
    done("kelvane", wordmarks.kelvane(), "RGBA")
    ch = chassis.Chassis()
    rgb = ch.render()
    done("hw_chassis", rgb, "RGB")
    for k in range(7):
        atlas, _ = grooves.build(k, rgb, ch.dev)
        done("hw_groove%d" % k, atlas, "RGBA")
    done("hw_fadercap", fader.build_atlas(), "RGBA")
    done("hw_fadershadow", fader.build_shadow(), "RGBA")
    for name, arr in plug.build().items():
        done(name, arr, "RGBA")
    done("hw_disc", disc.build(), "RGBA")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--contact-sheet", metavar="OUT", help="compose the unit from resources/ into OUT (PNG)")
    p.add_argument("--knobs", default="0.5,0.3,0.62,0.5,0.5,1.0,0.5",
                   help="seven knob values 0..1 in panel order (drive, squash, split, tone, sub, mix, output)")
    p.add_argument("--amount", type=float, default=35.0, help="fader value in percent")
    p.add_argument("--unplugged", action="store_true", help="show the cable pulled (bypass)")
    p.add_argument("--meter", type=float, default=12.5, help="lit LED segments, 0..22")
    args = p.parse_args()
    if args.contact_sheet:
        values = [float(x) for x in args.knobs.split(",")]
        if len(values) != 7:
            p.error("--knobs needs seven values")
        contact.compose(args.contact_sheet, values, args.amount, not args.unplugged, args.meter)
        return
    generate()


if __name__ == "__main__":
    main()
