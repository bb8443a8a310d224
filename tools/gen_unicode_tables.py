#!/usr/bin/env python3
"""Generates lib/utilitis/src/unicode/unicode_tables.cpp: the general category and the simple
case mappings of U+0000..U+FFFF as of Unicode 3.1, packed into a page map, a group map and a
table of property words (see unicode/unicode_props.h for the layout and the lookup).

Sources:
  - categories: Python's unicodedata.ucd_3_2_0, with every character first assigned in 3.2
    (or later) taken back out, using the ages of DerivedAge.txt;
  - simple case mappings: UnicodeData.txt of the installed Unicode data (a later version),
    restricted to mappings whose source and target both existed in 3.1, plus the few 3.1
    mappings that a later version changed (HISTORIC_MAPPINGS below).
Both text files come with Debian's `unicode-data` package (/usr/share/unicode).

Usage: tools/gen_unicode_tables.py [--ucd-dir DIR] [--output FILE]
"""
import argparse
import os
import sys
import unicodedata

OLD_AGES = {"1.1", "2.0", "2.1", "3.0", "3.1"}

CATEGORY_NUMBERS = {
    "Cn": 0, "Lu": 1, "Ll": 2, "Lt": 3, "Lm": 4, "Lo": 5, "Mn": 6, "Me": 7, "Mc": 8, "Nd": 9,
    "Nl": 10, "No": 11, "Zs": 12, "Zl": 13, "Zp": 14, "Cc": 15, "Cf": 16, "Co": 17, "Cs": 18,
    "Pc": 19, "Pd": 20, "Ps": 21, "Pe": 22, "Pi": 23, "Pf": 24, "Po": 25, "Sm": 26, "Sc": 27,
    "Sk": 28, "So": 29,
}

# Simple mappings of 3.1 that later versions changed (field: (upper, lower, title) or None to keep).
# Unicode 4.0 gave U+03F2 GREEK LUNATE SIGMA SYMBOL the new capital U+03F9; before that it
# upper-cased to U+03A3.
HISTORIC_MAPPINGS = {
    0x03F2: (0x03A3, None, 0x03A3),
}

# Case types of the property word (bits 5-7). Type 1 marks a character whose mappings do not
# fit the 10-bit delta; its mappings live in the small exception table instead.
CT_NONE, CT_EXCEPTION, CT_LOWER, CT_LOWER_TITLE_NEXT, CT_UPPER, CT_UPPER_TITLE_PREV, CT_BOTH = 0, 1, 2, 3, 4, 5, 6


def read_ages(path):
    ages = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            rng, age = (x.strip() for x in line.split(";"))
            lo, _, hi = rng.partition("..")
            lo = int(lo, 16)
            hi = int(hi, 16) if hi else lo
            for cp in range(lo, min(hi, 0xFFFF) + 1):
                ages[cp] = age
    return ages


def read_case_mappings(path):
    """Returns {cp: (upper, lower, title)} for BMP characters with at least one simple mapping."""
    maps = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            if cp > 0xFFFF:
                continue
            up = int(fields[12], 16) if fields[12] else None
            lo = int(fields[13], 16) if fields[13] else None
            # An empty title field means "same as the upper-case mapping".
            ti = int(fields[14], 16) if fields[14] else up
            if up is not None or lo is not None or ti is not None:
                maps[cp] = (up, lo, ti)
    return maps


def build_properties(ages, mappings):
    """Returns a list of 65536 (category, upper, lower, title) tuples for Unicode 3.1."""
    props = []
    for cp in range(0x10000):
        old = ages.get(cp) in OLD_AGES
        cat = CATEGORY_NUMBERS[unicodedata.ucd_3_2_0.category(chr(cp))] if old else 0
        up = lo = ti = cp
        if old and cp in mappings:
            m_up, m_lo, m_ti = mappings[cp]

            def keep(target):
                return target if target is not None and ages.get(target) in OLD_AGES else cp

            up, lo, ti = keep(m_up), keep(m_lo), keep(m_ti)
        if cp in HISTORIC_MAPPINGS:
            h_up, h_lo, h_ti = HISTORIC_MAPPINGS[cp]
            up = h_up if h_up is not None else up
            lo = h_lo if h_lo is not None else lo
            ti = h_ti if h_ti is not None else ti
        if cat == 0:
            up = lo = ti = cp
        props.append((cat, up, lo, ti))
    return props


def encode(cp, cat, up, lo, ti):
    """Returns (property word, is_exception)."""
    if up == cp and lo == cp and ti == cp:
        ctype, delta = CT_NONE, 0
    elif up == cp and lo != cp and ti == cp:
        ctype, delta = CT_LOWER, lo - cp
    elif up == cp and lo != cp and ti == cp + 1:
        ctype, delta = CT_LOWER_TITLE_NEXT, lo - cp
    elif up != cp and lo == cp and ti == up:
        ctype, delta = CT_UPPER, cp - up
    elif up != cp and lo == cp and ti == cp - 1:
        ctype, delta = CT_UPPER_TITLE_PREV, cp - up
    elif up != cp and lo != cp and ti == cp and lo - cp == cp - up:
        ctype, delta = CT_BOTH, lo - cp
    else:
        ctype, delta = None, 0
    if ctype is None or not -512 <= delta <= 511:
        return cat | (CT_EXCEPTION << 5), True
    word = cat | (ctype << 5) | ((delta & 0x3FF) << 22)
    if word >= 1 << 31:
        word -= 1 << 32
    return word, False


def decode(cp, word, exceptions):
    """The lookup rules of unicode/unicode_props.h, used to verify the tables."""
    cat = word & 0x1F
    ctype = (word >> 5) & 7
    delta = word >> 22
    if ctype == CT_EXCEPTION:
        up, lo, ti = exceptions[cp]
        return cat, up, lo, ti
    up = cp - delta if word & 0x80 else cp
    lo = cp + delta if word & 0x40 else cp
    if ctype & 1:
        ti = cp - 1 if ctype & 4 else cp + 1
    elif ctype == CT_UPPER:
        ti = cp - delta
    else:
        ti = cp
    return cat, up, lo, ti


def build_tables(props):
    words, exceptions = [], {}
    for cp, (cat, up, lo, ti) in enumerate(props):
        word, exc = encode(cp, cat, up, lo, ti)
        if exc:
            exceptions[cp] = (up, lo, ti)
        words.append(word)
    groups, group_index = [0], {0: 0}
    for w in words:
        if w not in group_index:
            group_index[w] = len(groups)
            groups.append(w)
    pages, page_index, page_map = [], {}, []
    for k in range(2048):
        run = tuple(group_index[w] for w in words[k * 32:(k + 1) * 32])
        if run not in page_index:
            page_index[run] = len(pages)
            pages.append(run)
        page_map.append(page_index[run])
    if len(groups) > 256 or len(pages) > 256:
        sys.exit(f"too many groups ({len(groups)}) or pages ({len(pages)}) for 8-bit maps")
    # Verify: every code point decodes back to its category and mappings.
    for cp in range(0x10000):
        word = groups[pages[page_map[cp >> 5]][cp & 31]]
        if decode(cp, word, exceptions) != props[cp]:
            sys.exit(f"U+{cp:04X} does not decode back: {decode(cp, word, exceptions)} != {props[cp]}")
    return page_map, pages, groups, exceptions


def rows(values, per_line, fmt):
    out = []
    for i in range(0, len(values), per_line):
        out.append("    " + " ".join(fmt(v) + "," for v in values[i:i + per_line]))
    return "\n".join(out)


def render(page_map, pages, groups, exceptions):
    group_map = [g for page in pages for g in page]
    exc_rows = "\n".join(
        f"    {{0x{cp:04X}, 0x{up:04X}, 0x{lo:04X}, 0x{ti:04X}}}," for cp, (up, lo, ti) in sorted(exceptions.items()))
    return f"""// Generated by tools/gen_unicode_tables.py: do not edit by hand, run the script instead.
// General category and simple case mappings of U+0000..U+FFFF from the Unicode 3.1 database,
// in the packed form described in unicode/unicode_props.h.
#include "unicode/unicode_props.h"

namespace Zorv::detail::unicode {{

// clang-format off
const uint8_t kPageMap[2048] = {{
{rows(page_map, 16, lambda v: f"{v:3d}")}
}};

// {len(pages)} distinct pages of 32 group numbers.
const uint8_t kGroupMap[{len(group_map)}] = {{
{rows(group_map, 16, lambda v: f"{v:3d}")}
}};

// {len(groups)} distinct property words.
const int32_t kGroupProps[{len(groups)}] = {{
{rows(groups, 6, lambda v: f"{v:11d}")}
}};

// Characters whose mappings do not fit the 10-bit delta (case type 1).
const CaseException kCaseExceptions[{len(exceptions)}] = {{
{exc_rows}
}};
// clang-format on

const unsigned kCaseExceptionCount = {len(exceptions)};

}} // namespace Zorv::detail::unicode
"""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ucd-dir", default="/usr/share/unicode")
    ap.add_argument("--output", default=os.path.join(here, "..", "lib", "utilitis", "src", "unicode", "unicode_tables.cpp"))
    args = ap.parse_args()
    if unicodedata.ucd_3_2_0.unidata_version != "3.2.0":
        sys.exit("this Python lacks unicodedata.ucd_3_2_0")
    ages = read_ages(os.path.join(args.ucd_dir, "DerivedAge.txt"))
    mappings = read_case_mappings(os.path.join(args.ucd_dir, "UnicodeData.txt"))
    props = build_properties(ages, mappings)
    page_map, pages, groups, exceptions = build_tables(props)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(render(page_map, pages, groups, exceptions))
    print(f"{len(pages)} pages, {len(groups)} groups, exceptions: "
          + ", ".join(f"U+{cp:04X}" for cp in sorted(exceptions)))


if __name__ == "__main__":
    main()
