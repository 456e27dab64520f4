"""A small PDF writer for the calibration's documents: objects written by
hand with a correct cross-reference table, text pages in the standard
Helvetica font, and the few structures the hostile documents need (links,
scripts, forms, attachments, fonts, images)."""
import zlib


def literal(text):
    """A PDF literal string of `text` (Latin-1), with ( ) and \\ escaped."""
    data = text.encode("latin-1") if isinstance(text, str) else text
    out = bytearray(b"(")
    for b in data:
        if b in b"()\\":
            out += b"\\" + bytes([b])
        else:
            out.append(b)
    out += b")"
    return bytes(out)


def stream(data, entries=b""):
    """A stream object body holding `data` (bytes) with extra dictionary
    entries."""
    if isinstance(data, str):
        data = data.encode("latin-1")
    if isinstance(entries, str):
        entries = entries.encode("latin-1")
    return (b"<< /Length %d " % len(data)) + entries + b" >>\nstream\n" + data + b"\nendstream"


class Document:
    """Objects numbered from 1 in the order they are added."""

    def __init__(self):
        self.objects = []

    def add(self, body):
        if isinstance(body, str):
            body = body.encode("latin-1")
        self.objects.append(body)
        return len(self.objects)

    def reserve(self):
        self.objects.append(None)
        return len(self.objects)

    def set(self, number, body):
        if isinstance(body, str):
            body = body.encode("latin-1")
        self.objects[number - 1] = body

    def bytes(self, root, info=None, trailer=b"", version=b"1.7"):
        out = bytearray(b"%PDF-" + version + b"\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for i, body in enumerate(self.objects):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for off in offsets:
            out += b"%010d 00000 n \n" % off
        out += b"trailer\n<< /Size %d /Root %d 0 R " % (len(self.objects) + 1, root)
        if info:
            out += b"/Info %d 0 R " % info
        out += trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
        return bytes(out)


def info_dict(fields):
    """An information dictionary of text fields (Producer, Creator, Title,
    CreationDate, ModDate, ...)."""
    body = b"<< "
    for key, value in fields.items():
        body += b"/" + key.encode() + b" " + literal(value) + b" "
    return body + b">>"


def text_content(lines, size=11, top=750, left=56, leading=15):
    """A content stream showing `lines` top down in font /F1."""
    ops = [b"BT /F1 %d Tf %d TL %d %d Td" % (size, leading, left, top)]
    for line in lines:
        ops.append(literal(line) + b" Tj T*")
    ops.append(b"ET")
    return b"\n".join(ops)


def text_document(pages, info=None, annots=None, extra=None, page_resources=b""):
    """A document of text pages (each a list of lines) in Helvetica.

    info      the information dictionary's fields, or None;
    annots    per page, a list of annotation dictionaries (bytes) or None;
    extra     called with the document once the pages are written: it adds
              objects of its own and returns more entries of the catalog
              (bytes naming them).
    """
    d = Document()
    catalog_nr = d.reserve()
    pages_nr = d.reserve()
    font_nr = d.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                    b"/Encoding /WinAnsiEncoding >>")
    kids = []
    for i, lines in enumerate(pages):
        content = d.add(stream(zlib.compress(text_content(lines)), b"/Filter /FlateDecode"))
        annot_refs = b""
        if annots and i < len(annots) and annots[i]:
            refs = [b"%d 0 R" % d.add(a) for a in annots[i]]
            annot_refs = b"/Annots [" + b" ".join(refs) + b"] "
        kids.append(d.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] "
                          b"/Contents %d 0 R /Resources << /Font << /F1 %d 0 R >> %s>> %s>>"
                          % (pages_nr, content, font_nr, page_resources, annot_refs)))
    d.set(pages_nr, b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) +
          b"] /Count %d >>" % len(kids))
    catalog = extra(d) if extra else b""
    d.set(catalog_nr, b"<< /Type /Catalog /Pages %d 0 R " % pages_nr + catalog + b">>")
    info_nr = d.add(info_dict(info)) if info else None
    return d.bytes(catalog_nr, info_nr)


def link(uri, rect=(56, 700, 300, 720)):
    """A link annotation that opens `uri`."""
    return (b"<< /Type /Annot /Subtype /Link /Rect [%d %d %d %d] /Border [0 0 0] "
            % rect + b"/A << /S /URI /URI " + literal(uri) + b" >> >>")


def grey_png(width, height, pixels):
    """An 8-bit grey PNG file of `pixels` (a list of rows of 0..255)."""
    import struct

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + bytes(row) for row in pixels)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0,
                                                              0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def image_xobject(width, height, pixels):
    """An image XObject of 8-bit grey samples, Flate-compressed."""
    raw = b"".join(bytes(row) for row in pixels)
    return stream(zlib.compress(raw), b"/Type /XObject /Subtype /Image /Width %d /Height %d "
                  b"/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"
                  % (width, height))


def image_document(width, height, pixels, info=None, text_lines=None):
    """A one-page document showing one grey image over the page, with an
    optional line of text under it."""
    d = Document()
    catalog_nr = d.reserve()
    pages_nr = d.reserve()
    font_nr = d.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                    b"/Encoding /WinAnsiEncoding >>")
    img_nr = d.add(image_xobject(width, height, pixels))
    ops = b"q 500 0 0 500 56 200 cm /Im1 Do Q"
    if text_lines:
        ops += b"\n" + text_content(text_lines, top=150)
    content = d.add(stream(ops))
    page = d.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                 b"/Resources << /Font << /F1 %d 0 R >> /XObject << /Im1 %d 0 R >> >> >>"
                 % (pages_nr, content, font_nr, img_nr))
    d.set(pages_nr, b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    d.set(catalog_nr, b"<< /Type /Catalog /Pages %d 0 R >>" % pages_nr)
    info_nr = d.add(info_dict(info)) if info else None
    return d.bytes(catalog_nr, info_nr)
