#!/usr/bin/env python3
"""Writes text_bomb.pdf: a small document whose content inflates to far more
text than the text stage keeps.

  page 1  "Invoice 4471 due on receipt" (an ordinary page)
  page 2  one Flate content stream that shows BLOCKS blocks of 150 lines of
          70 letters each (about 11 KB of text per block); the letters are
          the same in every block, so the stream compresses to almost nothing
  page 3  a form bomb: the page draws form X ten times, X draws form Y a
          thousand times, Y shows ten lines of 100 letters (10 MB of text)
  page 4  "Remit to account 0099" (an ordinary page after the bombs)

Usage: make_text_bomb.py [--blocks N] [OUT]   (default 400 blocks, 4.5 MB
of text on page 2, into text_bomb.pdf beside this script)."""
import os
import random
import sys
import zlib


def stream(dict_entries, data, compress=True):
    if compress:
        data = zlib.compress(data, 9)
        dict_entries += b" /Filter /FlateDecode"
    return b"<< /Length %d %s >>\nstream\n" % (len(data), dict_entries) + data + b"\nendstream"


def build(blocks):
    rnd = random.Random(25)
    letters = b"abcdefghijklmnopqrstuvwxyz"

    def line(n):
        return bytes(rnd.choice(letters) for _ in range(n))

    block = b"".join(b"(" + line(70) + b") Tj 0 -8 Td\n" for _ in range(150)) + b"0 1200 Td\n"
    y_lines = b"".join(b"(" + line(100) + b") Tj 0 -8 Td\n" for _ in range(10))

    objs = {}
    objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objs[2] = b"<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R 12 0 R] /Count 4 >>"
    objs[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    res = b"<< /Font << /F1 3 0 R >> >>"

    def page(num, contents, resources=res):
        objs[num] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " +
                     resources + b" /Contents %d 0 R >>" % contents)

    page(4, 5)
    objs[5] = stream(b"", b"BT /F1 12 Tf 72 720 Td (Invoice 4471 due on receipt) Tj ET\n", False)
    page(6, 7)
    objs[7] = stream(b"", b"BT /F1 8 Tf 10 780 Td\n" + block * blocks + b"ET\n")
    page(8, 9, b"<< /Font << /F1 3 0 R >> /XObject << /X 10 0 R >> >>")
    objs[9] = stream(b"", b"/X Do\n" * 10)
    objs[10] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                      b"/Resources << /XObject << /Y 11 0 R >> >>", b"/Y Do\n" * 1000)
    objs[11] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                      b"/Resources << /Font << /F1 3 0 R >> >>",
                      b"BT /F1 8 Tf 10 700 Td\n" + y_lines + b"ET\n")
    page(12, 13)
    objs[13] = stream(b"", b"BT /F1 12 Tf 72 720 Td (Remit to account 0099) Tj ET\n", False)

    out = bytearray(b"%PDF-1.4\n")
    offsets = {}
    for num in sorted(objs):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
    xref = len(out)
    size = max(objs) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        out += b"%010d 00000 n \n" % offsets[num]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def main(argv):
    blocks = 400
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "text_bomb.pdf")
    args = argv[1:]
    while args:
        a = args.pop(0)
        if a == "--blocks":
            blocks = int(args.pop(0))
        else:
            out = a
    with open(out, "wb") as f:
        f.write(build(blocks))


if __name__ == "__main__":
    main(sys.argv)
