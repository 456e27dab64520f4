// Small PDF documents built in memory for the PDF tests.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

#include "pdf_test_raw.h"

namespace pdftest {

// Compresses raw at zlib level 6 into zlib-wrapped data; compressBound sizes the buffer for the
// worst case, and compress2 writes the real length back into n, which then trims the string.
inline std::string zlibCompress(const std::string& raw) {
  uLongf n = compressBound(raw.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
            raw.size(), 6);
  out.resize(n);
  return out;
}

// zlib data of `n` zero bytes, made without holding them.
inline std::string zerosCompressed(size_t n) {
  // Level 9 deflate fed repeatedly from one reused 1 MiB zero buffer, so memory stays near 1 MiB
  // plus a 64 KiB output buffer whatever n is; for example, n = 256 MiB makes 256 passes.
  z_stream zs{};
  deflateInit(&zs, 9);
  std::string zeros(1u << 20, '\0');
  std::string out;
  char buf[1 << 16];
  size_t left = n;
  // With n = 0 the loop still runs once with an empty chunk and Z_FINISH, producing a valid empty
  // stream.
  do {
    size_t chunk = std::min(left, zeros.size());
    left -= chunk;
    zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
    zs.avail_in = static_cast<uInt>(chunk);
    // Only the last chunk finishes the stream; earlier ones let deflate hold back output.
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    // deflate is called again while it fills the whole output buffer, because a full buffer means
    // more output may be pending.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      deflate(&zs, flush);
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
  } while (left > 0);
  deflateEnd(&zs);
  return out;
}

// One image XObject for build: width and height are written as given, and colorSpace and bpc are
// written only when imageMask is false.
struct Image {
  std::string filter;  // "", "/FlateDecode" (data compressed by the builder), "/DCTDecode", ...
  bool compressData = true;               // for "/FlateDecode": compress `data` here
  std::string colorSpace = "/DeviceRGB";  // parsed as a PDF object
  int bpc = 8;
  int64_t width = 0;
  int64_t height = 0;
  std::string data;
  bool imageMask = false;
  std::string decode;       // a PDF array, when set
  std::string decodeParms;  // a PDF dictionary, when set
};

// Input to build; a default Doc gives one blank page, no /Info and no encryption.
struct Doc {
  std::map<std::string, std::string> info;          // key without slash -> text
  std::string infoObject;                           // when set: /Info is this object, parsed
  std::vector<std::string> pageTexts;               // one page each
  std::map<size_t, std::vector<Image>> pageImages;  // by page index
  std::vector<std::string> extraFonts;              // BaseFont names of further font objects
  std::string userPassword;                         // encrypt when set (or when encrypt is true)
  bool encrypt = false;
};

// Backslash-escapes the three bytes special inside a PDF literal string; every other byte, line
// breaks included, passes unchanged.
inline std::string escapeLiteral(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Builds a whole PDF in memory with qpdf: a shared Helvetica font as /F1, one page per text and at
// least one page, page images named /Im0, /Im1 and so on, each drawn 100 by 100, and /Info. It
// then writes the document, plain or with R6 encryption.
inline std::string build(const Doc& d) {
  QPDF q;
  q.emptyPDF();
  QPDFPageDocumentHelper pages(q);
  QPDFObjectHandle font = q.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  std::vector<QPDFObjectHandle> extraFonts;  // used by the first page
  for (const std::string& f : d.extraFonts) {
    auto extra = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 >>"));
    extra.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + f));
    extraFonts.push_back(extra);
  }
  // An empty pageTexts still gives one page, so images under index 0 have a page to attach to;
  // pageImages entries at index n or above are never used.
  size_t n = d.pageTexts.empty() ? 1 : d.pageTexts.size();
  for (size_t i = 0; i < n; ++i) {
    std::string text = i < d.pageTexts.size() ? d.pageTexts[i] : "";
    std::string content;
    if (!text.empty()) content = "BT /F1 12 Tf 72 720 Td (" + escapeLiteral(text) + ") Tj ET\n";
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    auto it = d.pageImages.find(i);
    if (it != d.pageImages.end()) {
      int k = 0;
      for (const Image& img : it->second) {
        QPDFObjectHandle s = q.newStream();
        std::string data = img.data;
        // With compressData false a test can put already-compressed or broken bytes under
        // /FlateDecode.
        if (img.filter == "/FlateDecode" && img.compressData) data = zlibCompress(data);
        // The filter text is parsed as a PDF object, so an array of filters can be given as well
        // as a single name.
        s.replaceStreamData(
            data,
            img.filter.empty() ? QPDFObjectHandle::newNull() : QPDFObjectHandle::parse(img.filter),
            QPDFObjectHandle::newNull());
        QPDFObjectHandle dict = s.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(img.width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(img.height));
        if (img.imageMask) {
          dict.replaceKey("/ImageMask", QPDFObjectHandle::newBool(true));
        } else {
          // Parsed against q, so a colour space text that holds indirect references resolves in
          // this document.
          dict.replaceKey("/ColorSpace", QPDFObjectHandle::parse(&q, img.colorSpace));
          dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(img.bpc));
        }
        if (!img.decode.empty()) dict.replaceKey("/Decode", QPDFObjectHandle::parse(img.decode));
        if (!img.decodeParms.empty())
          dict.replaceKey("/DecodeParms", QPDFObjectHandle::parse(img.decodeParms));
        // k restarts on each page, so every page's images begin at /Im0.
        std::string name = "/Im" + std::to_string(k++);
        xobjects.replaceKey(name, s);
        content += "q 100 0 0 100 0 0 cm " + name + " Do Q\n";
      }
    }
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    // Extra fonts go only into page 0's font dictionary, as /F2, /F3 and so on; other pages get
    // /F1 alone.
    for (size_t k = 0; i == 0 && k < extraFonts.size(); ++k)
      fonts.replaceKey("/F" + std::to_string(k + 2), extraFonts[k]);
    resources.replaceKey("/Font", fonts);
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", q.newStream(content));
    pages.addPage(QPDFPageObjectHelper(q.makeIndirectObject(page)), false);
  }
  // infoObject takes precedence over info; the info values are written as Unicode text strings.
  if (!d.infoObject.empty()) {
    q.getTrailer().replaceKey("/Info", q.makeIndirectObject(QPDFObjectHandle::parse(d.infoObject)));
  } else if (!d.info.empty()) {
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    for (const auto& [k, v] : d.info)
      info.replaceKey("/" + k, QPDFObjectHandle::newUnicodeString(v));
    q.getTrailer().replaceKey("/Info", q.makeIndirectObject(info));
  }
  QPDFWriter w(q);
  w.setOutputMemory();
  // A static ID makes the output identical from run to run.
  w.setStaticID(true);
  // Streams are written as stored and uncompressed, so image bytes and page content reach the file
  // exactly as built here.
  w.setDecodeLevel(qpdf_dl_none);
  w.setCompressStreams(false);
  // R6 encryption (AES-256) with a fixed owner password; encrypt with an empty userPassword gives
  // a file that opens with no password but is still encrypted.
  if (d.encrypt || !d.userPassword.empty()) {
    w.setR6EncryptionParameters(d.userPassword.c_str(), "owner-secret", true, true, true, true,
                                true, true, qpdf_r3p_full, true);
  }
  w.write();
  auto buf = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

// A stream object body with `data` as stored and `dict` entries besides
// /Length.
inline std::string streamObject(const std::string& data, const std::string& dict = "") {
  // /Length counts only data; the newline added before endstream is not counted.
  return "<< /Length " + std::to_string(data.size()) + (dict.empty() ? "" : " " + dict) +
         " >>\nstream\n" + data + "\nendstream";
}

// A flate-compressed stream object.
inline std::string flateStreamObject(const std::string& raw, const std::string& dict = "") {
  // The extra dictionary entries follow /Filter /FlateDecode, and /Length is the size of the
  // compressed bytes.
  return streamObject(zlibCompress(raw), "/Filter /FlateDecode" + (dict.empty() ? "" : " " + dict));
}

}  // namespace pdftest
