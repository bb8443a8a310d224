#!/usr/bin/env python3
"""Writes the word lists of the benchmarks' set-up rows, each an alternation (words joined by "|")
in a file of its own: <kind>-<n>.txt for n in 2,000 .. 30,000. w3: distinct words of 3 bytes, the
first of a-z and _, the other two of a-z, 0-9 and _ (random.Random(7)); w48: distinct words of 4 to
8 bytes of letters, digits and _ (random.Random(3)), written only while they fit in one argument
(128 KiB).

Usage: bench/word_lists.py <directory>"""
import random
import sys

SIZES = (2000, 10000, 16384, 16385, 20000, 30000)


def words(seed, count, lo, hi, first, rest):
    r = random.Random(seed)
    seen, out = set(), []
    while len(out) < count:
        w = r.choice(first) + "".join(r.choice(rest) for _ in range(r.randint(lo, hi) - 1))
        if w not in seen:
            seen.add(w)
            out.append(w)
    return out


lower = "abcdefghijklmnopqrstuvwxyz"
ident = lower + lower.upper() + "0123456789_"
lists = {"w3": words(7, max(SIZES), 3, 3, lower + "_", lower + "0123456789_"),
         "w48": words(3, max(SIZES), 4, 8, ident, ident)}
for kind, ws in lists.items():
    for n in SIZES:
        text = "|".join(ws[:n])
        if len(text) < 128 * 1024:
            with open("%s/%s-%d.txt" % (sys.argv[1], kind, n), "w") as f:
                f.write(text)
