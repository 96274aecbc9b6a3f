#!/usr/bin/env python3
"""Fills a trained text dictionary up to 199,999 tokens (all the text form
may hold) with made-up ones of 4 to 14 letters and digits and random counts,
the same tokens on every run, so a benchmark sees a full dictionary whose
real tokens are those of its training.

Usage: bench/fill_dictionary.py TRAINED.tab FULL.tab
"""
import random
import sys

rows = open(sys.argv[1], "rb").read().split(b"\r\n")
header, tokens = rows[0], [r for r in rows[1:] if r]
seen = {r.split(b"\t")[0] for r in tokens}
rng = random.Random(19)
letters = b"abcdefghijklmnopqrstuvwxyz0123456789"
while len(tokens) < 199999:
    t = bytes(rng.choice(letters) for _ in range(rng.randint(4, 14)))
    if t not in seen:
        seen.add(t)
        tokens.append(t + b"\t%d\t%d" % (rng.randint(0, 30), rng.randint(0, 30)))
open(sys.argv[2], "wb").write(b"\r\n".join([header] + tokens) + b"\r\n")
