#!/usr/bin/env python3
"""Makes scanned_invoice.pdf: a one-page PDF whose only content is a grey
image of printed words (as a scanner gives it), with no text layer.

The words are typeset in a text PDF, rendered to pixels with poppler's
pdftoppm (package poppler-utils), and the pixels are wrapped in a new PDF
as one /DeviceGray image. Run from this folder: python3 make.py
"""
import os
import subprocess
import tempfile
import zlib

LINES = ["INVOICE 2291", "Pay to routing 021000021", "account 12345678"]


def pdf(objects):
    out = b"%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def stream(dict_body, data):
    return b"<< " + dict_body + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def text_pdf():
    ops = b"BT /F1 28 Tf 30 220 Td 36 TL"
    for line in LINES:
        ops += b" (" + line.encode() + b") Tj T*"
    ops += b" ET"
    return pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 300] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        stream(b"", ops),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ])


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P5", parts[0]
    w, h, maxval = int(parts[1]), int(parts[2]), int(parts[3])
    assert maxval == 255
    return w, h, parts[4][: w * h]


def image_pdf(w, h, pixels):
    return pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 300] /Contents 4 0 R"
        b" /Resources << /XObject << /Im1 5 0 R >> >> >>",
        stream(b"", b"q 600 0 0 300 0 0 cm /Im1 Do Q"),
        stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray"
               b" /BitsPerComponent 8 /Filter /FlateDecode" % (w, h), zlib.compress(pixels, 9)),
    ])


def main():
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "text.pdf")
        with open(src, "wb") as f:
            f.write(text_pdf())
        subprocess.run(["pdftoppm", "-r", "96", "-gray", "-singlefile", src,
                        os.path.join(tmp, "page")], check=True)
        w, h, pixels = read_pgm(os.path.join(tmp, "page.pgm"))
    with open("scanned_invoice.pdf", "wb") as f:
        f.write(image_pdf(w, h, pixels))
    print("scanned_invoice.pdf: %dx%d pixels" % (w, h))


if __name__ == "__main__":
    main()
