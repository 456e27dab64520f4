#!/usr/bin/env python3
"""Writes a "/score" request body of at most SIZE bytes: a page report for a
sign-in page with the fields of the page-signal table under their first
keys (those at their zero value left out), grown by its asset lists, brand
counts, forms and script indicators until it reaches the size.

    bench/net/make_score_body.py 50000 > score50k.json
"""
import json
import re
import sys
from pathlib import Path

FIELDS = Path(__file__).resolve().parents[2] / "src/records/page_signal_fields.h"


def fields():
    for m in re.finditer(r'X\((\d+), (\w+), (\w+), "([^"]+)"', FIELDS.read_text()):
        yield int(m.group(1)), m.group(3), m.group(4)


def report(n):
    out = {}
    for num, reader, key in fields():
        # Flags, counts and texts at their zero value are left out.
        if reader == "Flag":
            if num % 7 == 0:
                out[key] = True
        elif reader in ("Count", "CountNumbersOnly"):
            if num % 5 == 0:
                out[key] = num % 9 + 1
        elif reader in ("Text", "TextLower"):
            if num % 3 == 0:
                out[key] = "login.example-bank.com"
        elif reader.startswith("List"):
            out[key] = [f"cdn{i}.static-assets{num}.example.net" for i in range(n)]
        elif reader == "CountMap":
            out[key] = {f"brand{i}": i % 4 for i in range(min(n, 40))}
        elif reader == "SocialBrandHits":
            out[key] = 2
        elif reader == "Number":
            out[key] = 0.25
        elif reader == "IntList":
            out[key] = [443, 8443]
        elif reader == "Forms":
            out[key] = [{"method": "post", "action_etld1": f"collect{i}.example.org",
                         "hasPwd": i == 0} for i in range(max(1, n // 8))]
        elif reader == "Indicators":
            out[key] = [{"snippet": "var p=atob('SGVsbG8gV29ybGQhIFRoaXMgaXMgYmFzZTY0')" * 2,
                         "base64Sequences": i % 4, "maxLen": 40 + i,
                         "uniqueSequences": 2, "totalSequences": 3} for i in range(n // 4)]
    return out


def body(n):
    return json.dumps({"url": "https://login.example-bank.com/signin?next=%2Faccount",
                       "heur": 30, "signals": report(n)}, separators=(",", ":"))


def main():
    size = int(sys.argv[1])
    n = 0
    while len(body(n + 1)) <= size:
        n += 1
    sys.stdout.write(body(n))


main()
