#!/usr/bin/env python3
"""Writes a C++ source that holds a copy of a Garamond font whose figures are
lining by default, and its family name.

The dialog's Garamond draws old-style figures unless a text asks for lining
ones (OpenType feature 'lnum'), and the toolkit has no way to ask: "3010"
reads as "3OIO" and "SHA1" as "SHAI". The copy maps the digits 0-9 straight
to the glyphs that 'lnum' substitutes for them; every other glyph, metric
and table stays as it is, and the copyright and licence names are kept.

Usage: make_lining_font.py SOURCE.otf FAMILY OUTPUT.cpp
"""

import io
import sys

from fontTools.ttLib import TTFont


def lining_map(font):
    """Glyph name -> glyph name of the single substitutions of 'lnum'."""
    gsub = font["GSUB"].table
    indexes = set()
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag == "lnum":
            indexes.update(record.Feature.LookupListIndex)
    mapping = {}
    for index in sorted(indexes):
        lookup = gsub.LookupList.Lookup[index]
        for table in lookup.SubTable:
            if lookup.LookupType == 7:  # an extension wraps the real lookup
                table = table.ExtSubTable
            mapping.update(getattr(table, "mapping", {}) or {})
    return mapping


def main():
    source, family, output = sys.argv[1:4]
    font = TTFont(source)
    mapping = lining_map(font)
    digits = [ord(c) for c in "0123456789"]
    remapped = 0
    for table in font["cmap"].tables:
        for code in digits:
            if code in table.cmap and table.cmap[code] in mapping:
                table.cmap[code] = mapping[table.cmap[code]]
                remapped += 1
    if remapped == 0:
        sys.exit("%s: no lining figures found under the feature 'lnum'" % source)

    # Its own family name, so it never stands in for the installed font.
    postscript = family.replace(" ", "") + "-Regular"
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 3, 4, 6, 16, 17, 18):
            names.removeNames(nameID=record.nameID)
    for name_id, text in ((1, family), (2, "Regular"), (3, postscript), (4, family + " Regular"),
                          (6, postscript)):
        names.setName(text, name_id, 3, 1, 0x409)
        names.setName(text, name_id, 1, 0, 0)

    data = io.BytesIO()
    font.save(data)
    raw = data.getvalue()
    with open(output, "w") as out:
        out.write("// Generated from %s by make_lining_font.py: do not edit.\n"
                  "#include \"resources/LiningFont.h\"\n\nnamespace {\n\n"
                  "const unsigned char kFont[] = {\n" % source.rsplit("/", 1)[-1])
        for start in range(0, len(raw), 24):
            out.write("".join("%d," % b for b in raw[start:start + 24]) + "\n")
        out.write("};\n\n}  // namespace\n\n"
                  "std::span<const unsigned char> LiningGaramondFontData() {\n"
                  "    return kFont;\n}\n")


if __name__ == "__main__":
    main()
