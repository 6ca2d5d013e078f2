"""Cuts the Monocraft font down to the characters the page writes with it.

The font has no narrow no-break space (U+202F), which French numbers use to group thousands
("1 234"): it gets one here, blank and half a cell wide, so that such numbers stay in the
pixel font instead of taking the fallback font's gap.

Usage: subset.py SOURCE.ttf TARGET.woff2 UNICODE-RANGES
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._g_l_y_f import Glyph

NARROW_NBSP = 0x202F


def add_narrow_nbsp(font):
    cmap = font.getBestCmap()
    if NARROW_NBSP in cmap:
        return
    name = "uni202F"
    glyf = font["glyf"]
    font.setGlyphOrder(font.getGlyphOrder() + [name])
    glyf.glyphs[name] = Glyph()
    advance, _ = font["hmtx"][cmap[0x20]]
    font["hmtx"][name] = (advance // 2, 0)
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap[NARROW_NBSP] = name


def main(source, target, ranges):
    font = TTFont(source)
    add_narrow_nbsp(font)
    options = subset.Options()
    options.flavor = "woff2"
    options.drop_tables += ["FFTM"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=subset.parse_unicodes(ranges))
    subsetter.subset(font)
    subset.save_font(font, target, options)


if __name__ == "__main__":
    main(*sys.argv[1:])
