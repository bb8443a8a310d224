#!/usr/bin/env python3
"""Golden generator for the usage text of vn.

Reads a document that lists the usage text as numbered string literals, one per line, in the form
    N. "literal"
(C string escapes: \\n, \\t, \\\\, \\"), takes the longest run numbered 1, 2, 3, ... without a gap,
decodes the escapes and writes the concatenation to the output file byte for byte.

Run by hand when the usage literals change; the test reads only the committed output file.
Usage: gen_usage_golden.py <document> <output file>
"""
import re
import sys

LINE = re.compile(r'^(\d+)\. "(.*)"$')
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'", "r": "\r"}


def decode(literal):
    out = []
    i = 0
    while i < len(literal):
        c = literal[i]
        if c == "\\":
            nxt = literal[i + 1]
            if nxt not in ESCAPES:
                raise SystemExit("unknown escape \\%s in %r" % (nxt, literal))
            out.append(ESCAPES[nxt])
            i += 2
        elif c == '"':
            raise SystemExit("bare double quote in %r" % literal)
        else:
            out.append(c)
            i += 1
    return "".join(out)


def main():
    doc, target = sys.argv[1], sys.argv[2]
    runs, run = [], []
    with open(doc, encoding="utf-8") as f:
        for line in f:
            m = LINE.match(line.rstrip("\n"))
            if m and int(m.group(1)) == len(run) + 1:
                run.append(m.group(2))
                continue
            if run:
                runs.append(run)
            run = [m.group(2)] if m and m.group(1) == "1" else []
    if run:
        runs.append(run)
    best = max(runs, key=len)
    text = "".join(decode(s) for s in best)
    with open(target, "wb") as f:
        f.write(text.encode("utf-8"))
    print("%d literals, %d bytes" % (len(best), len(text.encode("utf-8"))))


if __name__ == "__main__":
    main()
