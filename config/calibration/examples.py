#!/usr/bin/python3
"""Writes the two examples of the README's "Using the API" into a folder:
wire-invoice.pdf, a made-up invoice ("our bank details have changed, wire
today") that names the wrong bank for its routing number, and
lookalike-page.json, the /score body of a look-alike sign-in page whose
password form posts to another domain, with paste blocked and autocomplete
off. With the shipped policy both answer WARN.

    /usr/bin/python3 config/calibration/examples.py DIR
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import documents  # noqa: E402
import pages  # noqa: E402


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__.strip().splitlines()[-1].strip())
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    wire = [d for d in documents.hostile() if d.name == "pdf_routing_bank_name_mismatch_high"][0]
    with open(os.path.join(folder, "wire-invoice.pdf"), "wb") as f:
        f.write(wire.data)
    page = pages.issue_example()
    with open(os.path.join(folder, "lookalike-page.json"), "w") as f:
        json.dump({"url": page.url, "signals": pages.report(page.members)}, f)
        f.write("\n")
    print("wrote %s/wire-invoice.pdf and %s/lookalike-page.json" % (folder, folder))


if __name__ == "__main__":
    main(sys.argv)
