#!/usr/bin/env python3
"""Writes the word list of the benchmarks' alternations of thousands of words: the identifiers of
four to fourteen bytes seen 20 times or more in the first 100 MB of a file, none the beginning of
another (ignoring case, so that a search that prefers the first alternative finds what the longest
does), in an order shuffled once. Fourteen bytes at most, so that 10,000 of them fit in one argument (of 128 KiB at most).

Usage: bench/words_of.py <file> <word list>"""
import collections
import random
import re
import sys

data = open(sys.argv[1], "rb").read(100 * 1024 * 1024)
seen = collections.Counter(re.findall(rb"(?<![A-Za-z0-9_])[A-Za-z_][A-Za-z0-9_]{3,13}(?![A-Za-z0-9_])", data))
words = sorted(w.decode() for w, k in seen.items() if k >= 20)
low = sorted(set(w.lower() for w in words))
kept = {l for i, l in enumerate(low) if not (i + 1 < len(low) and low[i + 1].startswith(l))}
out, taken = [], set()
for w in words:
    if w.lower() in kept and w.lower() not in taken:
        taken.add(w.lower())
        out.append(w)
random.Random(1).shuffle(out)
with open(sys.argv[2] + ".new", "w") as f:
    f.write("\n".join(out) + "\n")
import os
os.replace(sys.argv[2] + ".new", sys.argv[2])
