#!/usr/bin/env python3
"""Generates media/text/MdCharCodePageData.inc: the code-page data with which the native
build answers MultiByteToWideChar for the code pages the character-code tables are built from
(932, 936, 949, 950 and 1252).

The mappings come from Python's codecs (the published vendor mapping tables). Where Windows maps
more than those tables, or otherwise, windows_entries below adds its single bytes and private-use
areas, so that the native build converts like the Windows one. tests/windows/CharCodePageWinTest.cpp
compares the result with the system's own conversion and lists the codes where they differ.

Data layout, one array of 16-bit words per code page:
  16 words: the lead-byte bitmap (bit b of word b / 16 is set when byte b starts a two-byte code);
  then segments, in ascending code order: code, header, payload.
    header & 0x8000: a run; payload is one word, the UTF-16 unit of the first code, and each
                     following code maps to the next unit.
    otherwise:       header is the count; payload is one UTF-16 unit per code.
    A code of the segment with no mapping never occurs inside a segment.

Usage: gen_codepages.py [output-file]   (default: the .inc beside the media layer's sources)
"""
import codecs
import os
import sys

CODE_PAGES = {
    932: ("cp932", [(0x81, 0x9F), (0xE0, 0xFC)]),
    936: ("gbk", [(0x81, 0xFE)]),
    949: ("cp949", [(0x81, 0xFE)]),
    950: ("cp950", [(0x81, 0xFE)]),
    1252: ("cp1252", []),
}


def pua_rows(first_lead, last_lead, trails, start):
    """User-defined rows mapped to consecutive Private Use Area units, row by row."""
    out = {}
    u = start
    for lead in range(first_lead, last_lead + 1):
        for trail in trails:
            out[(lead << 8) | trail] = u
            u += 1
    return out


def trail_range(*ranges):
    t = []
    for a, b in ranges:
        t.extend(range(a, b + 1))
    return t


def gbk_symbol_gaps(codec):
    """GBK: the unassigned cells of the symbol rows (A1A1-A9FE with the GBK/5 cells of A8 and A9),
    D7FA-D7FE and FE50-FEA0 map to U+E766 onwards, one after another in code order."""
    areas = ([(lead, trail_range((0xA1, 0xFE))) for lead in range(0xA1, 0xA8)]
             + [(lead, trail_range((0x40, 0x7E), (0x80, 0xFE))) for lead in (0xA8, 0xA9)]
             + [(0xD7, trail_range((0xFA, 0xFE))), (0xFE, trail_range((0x50, 0x7E), (0x80, 0xA0)))])
    out = {}
    u = 0xE766
    for lead, trails in areas:
        for trail in trails:
            code = (lead << 8) | trail
            if decode_one(codec, bytes([lead, trail])) is None:
                out[code] = u
                u += 1
    return out


# Entries Windows has beyond the vendor tables that Python carries. `extra` fills codes Python
# leaves unmapped; `override` replaces what Python maps.
def windows_entries(cp):
    if cp == 1252:
        # The five unassigned bytes pass through as the C1 controls of the same value.
        return {b: b for b in (0x81, 0x8D, 0x8F, 0x90, 0x9D)}, {}
    if cp == 936:
        # The euro sign at 0x80; the user-defined areas and the symbol-row gaps as private use.
        extra = {0x80: 0x20AC}
        extra.update(pua_rows(0xAA, 0xAF, trail_range((0xA1, 0xFE)), 0xE000))
        extra.update(pua_rows(0xF8, 0xFE, trail_range((0xA1, 0xFE)), 0xE234))
        extra.update(pua_rows(0xA1, 0xA7, trail_range((0x40, 0x7E), (0x80, 0xA0)), 0xE4C6))
        extra.update(gbk_symbol_gaps("gbk"))
        return extra, {}
    if cp == 949:
        # 0x80 passes through; the user-defined rows as private use.
        extra = {0x80: 0x0080}
        extra.update(pua_rows(0xC9, 0xC9, trail_range((0xA1, 0xFE)), 0xE000))
        extra.update(pua_rows(0xFE, 0xFE, trail_range((0xA1, 0xFE)), 0xE05E))
        return extra, {}
    if cp == 950:
        # 0x80 passes through; the user-defined areas as private use.
        big5_trails = trail_range((0x40, 0x7E), (0xA1, 0xFE))
        extra = {0x80: 0x0080}
        extra.update(pua_rows(0xFA, 0xFE, big5_trails, 0xE000))
        extra.update(pua_rows(0x8E, 0xA0, big5_trails, 0xE311))
        extra.update(pua_rows(0x81, 0x8D, big5_trails, 0xEEB8))
        # C6A1-C8FE are user-defined in Windows' Big5, where Python carries the ETEN extensions.
        override = {}
        u = 0xF6B1
        for code in ([0xC600 | t for t in trail_range((0xA1, 0xFE))] + [0xC700 | t for t in big5_trails]
                     + [0xC800 | t for t in big5_trails]):
            override[code] = u
            u += 1
        return extra, override
    return {}, {}


def decode_one(codec, raw):
    try:
        s = raw.decode(codec)
    except UnicodeDecodeError:
        return None
    if len(s) != 1 or ord(s) > 0xFFFF:
        return None
    return ord(s)


def build_mapping(cp):
    codec, leads = CODE_PAGES[cp]
    lead_set = set()
    for a, b in leads:
        lead_set.update(range(a, b + 1))
    mapping = {}
    for b in range(1, 256):
        if b in lead_set:
            continue
        u = decode_one(codec, bytes([b]))
        if u is not None:
            mapping[b] = u
    for lead in sorted(lead_set):
        for trail in range(1, 256):
            u = decode_one(codec, bytes([lead, trail]))
            if u is not None:
                mapping[(lead << 8) | trail] = u
    extra, override = windows_entries(cp)
    for table, replace in ((extra, False), (override, True)):
        for code, u in table.items():
            if code < 256 and code in lead_set:
                continue  # a lead byte alone never converts
            if code >= 256 and (code >> 8) not in lead_set:
                continue
            if replace or code not in mapping:
                mapping[code] = u
    return lead_set, mapping


def encode(lead_set, mapping):
    words = [0] * 16
    for b in lead_set:
        words[b >> 4] |= 1 << (b & 15)
    codes = sorted(mapping)
    i = 0
    while i < len(codes):
        # A run: consecutive codes mapping to consecutive units.
        j = i
        while (j + 1 < len(codes) and codes[j + 1] == codes[j] + 1
               and mapping[codes[j + 1]] == mapping[codes[j]] + 1 and j - i < 0x7FFE):
            j += 1
        if j - i >= 3:
            words += [codes[i], 0x8000 | (j - i + 1), mapping[codes[i]]]
            i = j + 1
            continue
        # A list: consecutive codes up to the next run of four or more.
        j = i
        while j + 1 < len(codes) and codes[j + 1] == codes[j] + 1 and j - i < 0x7FFE:
            k = j + 1
            if (k + 3 < len(codes) and all(codes[k + n] == codes[k] + n and
                                           mapping[codes[k + n]] == mapping[codes[k]] + n
                                           for n in range(4))):
                break
            j += 1
        words += [codes[i], j - i + 1] + [mapping[c] for c in codes[i:j + 1]]
        i = j + 1
    return words


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "..", "media", "text", "MdCharCodePageData.inc")
    lines = [
        "// Generated by tools/codepages/gen_codepages.py from Python's codecs; do not edit.",
        "// Layout: see the generator. Python " + sys.version.split()[0] + ".",
        "",
    ]
    index = []
    for cp in CODE_PAGES:
        lead_set, mapping = build_mapping(cp)
        words = encode(lead_set, mapping)
        name = "kCodePage%d" % cp
        lines.append("// %d: %d codes, %d lead bytes" % (cp, len(mapping), len(lead_set)))
        lines.append("static const uint16_t %s[%d] = {" % (name, len(words)))
        for k in range(0, len(words), 16):
            lines.append("    " + ",".join("0x%04X" % w for w in words[k:k + 16]) + ",")
        lines.append("};")
        lines.append("")
        index.append("    {%d, %s, %d}," % (cp, name, len(words)))
    lines.append("static const CodePageData kCodePages[] = {")
    lines += index
    lines.append("};")
    with open(out_path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
