#!/usr/bin/python3
"""Builds the two embedded typefaces from the OFL-licensed Inter 4.0 release.

    resources/uifont.ttf  Inter Display SemiBold (weight 600), every glyph (2,926)
    resources/kafont.ttf  Inter Medium (weight 500), a 697-glyph Latin subset
    resources/OFL.txt     the licence that comes with the fonts

The source is the npm package inter-ui, whose static fonts carry TrueType (glyf)
outlines. The script fetches it with `npm pack` into a temporary folder unless
--tarball names an already downloaded package. Needs fontTools with brotli
support (Debian: python3-fonttools python3-brotli) and, without --tarball, npm.

The output is byte-for-byte the same on every run: the fonts' own time stamps
are kept instead of being replaced by the current time.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

from fontTools import subset
from fontTools.ttLib import TTFont

PACKAGE = "inter-ui@4.0.2"
UI_SOURCE = "package/display/InterDisplay-SemiBold.woff2"
TOOLBAR_SOURCE = "package/web/Inter-Medium.woff2"
LICENCE_SOURCE = "package/LICENSE.txt"

TOOLBAR_GLYPHS = 697

# Code points of the toolbar subset: Basic Latin, Latin-1, Latin Extended-A,
# general punctuation, currency, letter-like symbols, arrows, mathematical
# operators and the start of Latin Extended-B. With the default layout
# features (kerning, ligatures, contextual alternates, marks) this closes over
# exactly 697 glyphs including .notdef.
TOOLBAR_RANGES = [
    (0x0020, 0x007E),
    (0x00A0, 0x017F),
    (0x0180, 0x01C3),
    (0x01C5, 0x01C6),
    (0x2000, 0x206F),
    (0x20A0, 0x20CF),
    (0x2100, 0x214F),
    (0x2190, 0x21FF),
    (0x2200, 0x22FF),
]


def fetch_package(workdir):
    subprocess.run(["npm", "pack", PACKAGE, "--silent"], cwd=workdir, check=True,
                   stdout=subprocess.DEVNULL)
    names = [n for n in os.listdir(workdir) if n.endswith(".tgz")]
    if len(names) != 1:
        sys.exit("npm pack did not leave exactly one tarball")
    return os.path.join(workdir, names[0])


def extract(tarball, workdir):
    with tarfile.open(tarball, "r:gz") as tar:
        for member in (UI_SOURCE, TOOLBAR_SOURCE, LICENCE_SOURCE):
            tar.extract(member, workdir)


def load(path):
    font = TTFont(path, recalcTimestamp=False)
    font.flavor = None  # write plain TrueType, not WOFF2
    return font


def check(font, family, style, weight, glyphs):
    name = font["name"]
    got = (name.getDebugName(16) or name.getDebugName(1), name.getDebugName(17) or name.getDebugName(2),
           font["OS/2"].usWeightClass, len(font.getGlyphOrder()))
    if got != (family, style, weight, glyphs) or "glyf" not in font:
        sys.exit(f"unexpected font: {got}")


def build_ui(src, dst):
    font = load(src)
    check(font, "Inter Display", "SemiBold", 600, 2926)
    font.save(dst)


def build_toolbar(src, dst):
    font = load(src)
    cmap = font.getBestCmap()
    codepoints = [c for lo, hi in TOOLBAR_RANGES for c in range(lo, hi + 1) if c in cmap]
    options = subset.Options()
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.recalc_timestamp = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=codepoints)
    subsetter.subset(font)
    check(font, "Inter", "Medium", 500, TOOLBAR_GLYPHS)
    font.save(dst)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tarball", help="an inter-ui 4.0.x package tarball (default: npm pack " + PACKAGE + ")")
    parser.add_argument("--out", default=os.path.normpath(os.path.join(here, "..", "..", "resources")),
                        help="output folder (default: the repository's resources/)")
    args = parser.parse_args()

    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        tarball = os.path.abspath(args.tarball) if args.tarball else fetch_package(work)
        extract(tarball, work)
        build_ui(os.path.join(work, UI_SOURCE), os.path.join(args.out, "uifont.ttf"))
        build_toolbar(os.path.join(work, TOOLBAR_SOURCE), os.path.join(args.out, "kafont.ttf"))
        shutil.copyfile(os.path.join(work, LICENCE_SOURCE), os.path.join(args.out, "OFL.txt"))
    for n in ("uifont.ttf", "kafont.ttf", "OFL.txt"):
        print(n, os.path.getsize(os.path.join(args.out, n)))


if __name__ == "__main__":
    main()
