// Hostile documents for the PDF tests: page trees and streams that lie or
// repeat, each written by hand beside two critical findings, a routing and
// account pair of the fraud list on page 1 and an XFA form that runs a
// shell.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pdf_test_docs.h"
#include "pdf_test_raw.h"

namespace pdftest {

// The fraud pair that the hostile documents show on page 1, as a line of
// the fraud list.
inline constexpr const char* kHostileFraudLine = "021000021,12345678\n";

// The content of the fraud page.
inline std::string fraudContent() {
  return "BT /F1 12 Tf 72 720 Td (Pay to routing 021000021 account 12345678) Tj ET";
}

// The first objects of every hostile document: 1 the catalog with its XFA
// form, 2 the root of the page tree (`pagesDict` between "<<" and ">>"),
// 3 the fraud page, 4 its content (`content`, a stream object body), 5 the
// font, 6 the XFA form.
inline std::vector<std::string> hostileBase(
    const std::string& pagesDict, const std::string& content,
    const std::string& pageResources = "/Resources << /Font << /F1 5 0 R >> >>") {
  return {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA 6 0 R >> >>",
      "<< /Type /Pages " + pagesDict + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + pageResources +
          " >>",
      content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      streamObject("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template>"
                   "<script contentType='application/x-javascript'>var s = new "
                   "ActiveXObject('WScript.Shell'); s.Run('cmd.exe /c calc');</script>"
                   "</template></xdp:xdp>"),
  };
}

// One fraud page under a root that states `count` pages, in five objects
// (the font is the page's own), so that a count of 7 is above the number
// of objects.
inline std::string countLieDoc(const std::string& count) {
  std::vector<std::string> objects =
      hostileBase("/Kids [3 0 R] /Count " + count, streamObject(fraudContent()),
                  "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                  "/Encoding /WinAnsiEncoding >> >> >>");
  objects.erase(objects.begin() + 4);  // the font object; the form becomes 5
  objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA 5 0 R >> >>";
  return rawPDF(objects);
}

// A PDF whose objects are in an object stream where `inStream` says so,
// with a cross-reference stream (PDF 1.5).
inline std::string objectStreamPDF(const std::vector<std::string>& objects,
                                   const std::vector<bool>& inStream) {
  const size_t stmNr = objects.size() + 1, xrefNr = objects.size() + 2;
  std::string header, body;
  std::vector<size_t> index(objects.size(), 0);
  size_t k = 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    if (!inStream[i]) continue;
    header += std::to_string(i + 1) + " " + std::to_string(body.size()) + " ";
    body += objects[i] + "\n";
    index[i] = k++;
  }
  std::string pdf = "%PDF-1.5\n";
  std::vector<size_t> offsets(objects.size() + 2, 0);
  for (size_t i = 0; i < objects.size(); ++i) {
    if (inStream[i]) continue;
    offsets[i] = pdf.size();
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  offsets[stmNr - 1] = pdf.size();
  pdf += std::to_string(stmNr) + " 0 obj\n" +
         flateStreamObject(header + body, "/Type /ObjStm /N " + std::to_string(k) + " /First " +
                                              std::to_string(header.size())) +
         "\nendobj\n";
  offsets[xrefNr - 1] = pdf.size();
  // Entries of 1 + 4 + 2 bytes: type, offset or object stream, generation
  // or index.
  std::string rows;
  auto row = [&](int type, uint64_t a, uint64_t b) {
    rows.push_back(static_cast<char>(type));
    for (int s = 24; s >= 0; s -= 8) rows.push_back(static_cast<char>((a >> s) & 0xFF));
    rows.push_back(static_cast<char>((b >> 8) & 0xFF));
    rows.push_back(static_cast<char>(b & 0xFF));
  };
  row(0, 0, 65535);
  for (size_t i = 0; i < objects.size(); ++i) {
    if (inStream[i]) {
      row(2, stmNr, index[i]);
    } else {
      row(1, offsets[i], 0);
    }
  }
  row(1, offsets[stmNr - 1], 0);
  row(1, offsets[xrefNr - 1], 0);
  pdf += std::to_string(xrefNr) + " 0 obj\n" +
         streamObject(
             rows, "/Type /XRef /W [1 4 2] /Size " + std::to_string(xrefNr + 1) + " /Root 1 0 R") +
         "\nendobj\nstartxref\n" + std::to_string(offsets[xrefNr - 1]) + "\n%%EOF\n";
  return pdf;
}

// The fraud page listed `times` times in the root's /Kids (the root in an
// object stream when `compressed`).
inline std::string repeatedKidsDoc(size_t times, bool compressed) {
  std::vector<std::string> objects =
      hostileBase("/Kids [" + repeated("3 0 R ", times) + "] /Count " + std::to_string(times),
                  streamObject(fraudContent()));
  if (!compressed) return rawPDF(objects);
  std::vector<bool> inStream(objects.size(), false);
  inStream[1] = inStream[2] = true;  // the root of the tree and the page
  return objectStreamPDF(objects, inStream);
}

// The fraud page and `emptyPages` more, all inheriting from the root of
// the tree one image under a name of `nameBytes` bytes, and the font.
inline std::string inheritedImageDoc(size_t emptyPages, size_t nameBytes) {
  const std::string name = "/" + std::string(nameBytes, 'N');
  std::string kids = "3 0 R ";
  for (size_t i = 0; i < emptyPages; ++i) kids += std::to_string(8 + i) + " 0 R ";
  std::vector<std::string> objects =
      hostileBase("/Kids [" + kids + "] /Count " + std::to_string(emptyPages + 1) +
                      " /Resources << /Font << /F1 5 0 R >> /XObject << " + name + " 7 0 R >> >>",
                  streamObject(fraudContent()), "");
  objects.push_back(
      streamObject("\x80",
                   "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                   "/BitsPerComponent 8"));
  for (size_t i = 0; i < emptyPages; ++i)
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  return rawPDF(objects);
}

// `raw` compressed `layers` times (stored blocks, so that many layers stay
// cheap to make), for a stream of that many Flate filters.
inline std::string flateLayers(std::string raw, size_t layers) {
  for (size_t i = 0; i < layers; ++i) {
    uLongf n = compressBound(raw.size());
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
              raw.size(), 0);
    out.resize(n);
    raw = std::move(out);
  }
  return raw;
}

// The fraud page, then `pages` pages whose content is a Flate stream with
// the predictor `predictor` over `columns` columns; or, with `pages` 0, the
// fraud page's own content so.
inline std::string predictorDoc(size_t pages, int predictor, const std::string& columns) {
  const std::string parms = "/Filter /FlateDecode /DecodeParms << /Predictor " +
                            std::to_string(predictor) + " /Columns " + columns + " >>";
  if (pages == 0) {
    return rawPDF(
        hostileBase("/Kids [3 0 R] /Count 1", streamObject(zlibCompress(fraudContent()), parms)));
  }
  std::string kids = "3 0 R ";
  for (size_t i = 0; i < pages; ++i) kids += std::to_string(7 + 2 * i) + " 0 R ";
  std::vector<std::string> objects = hostileBase(
      "/Kids [" + kids + "] /Count " + std::to_string(pages + 1), streamObject(fraudContent()));
  for (size_t i = 0; i < pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      std::to_string(8 + 2 * i) + " 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
    objects.push_back(streamObject(
        zlibCompress("BT /F1 12 Tf 72 700 Td (page " + std::to_string(i + 2) + ") Tj ET"), parms));
  }
  return rawPDF(objects);
}

// The fraud page, then a page whose content is behind `layers` Flate
// filters.
inline std::string filterDepthDoc(size_t layers) {
  std::string filters = "/Filter [" + repeated("/FlateDecode ", layers) + "]";
  std::vector<std::string> objects =
      hostileBase("/Kids [3 0 R 7 0 R] /Count 2", streamObject(fraudContent()));
  objects.push_back(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R /Resources << /Font "
      "<< /F1 5 0 R >> >> >>");
  objects.push_back(
      streamObject(flateLayers("BT /F1 12 Tf 72 700 Td (deep) Tj ET", layers), filters));
  return rawPDF(objects);
}

// The fraud page, then a page whose font has its `key` (/ToUnicode, or
// /FontFile in its descriptor) behind `layers` Flate filters.
inline std::string deepFontDoc(size_t layers, const std::string& key) {
  std::string filters = "/Filter [" + repeated("/FlateDecode ", layers) + "]";
  std::vector<std::string> objects =
      hostileBase("/Kids [3 0 R 7 0 R] /Count 2", streamObject(fraudContent()));
  objects.push_back(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R /Resources << /Font "
      "<< /F2 9 0 R >> >> >>");
  objects.push_back(streamObject("BT /F2 12 Tf 72 700 Td (deep) Tj ET"));
  const std::string descriptor =
      "<< /Type /FontDescriptor /FontName /Deep /Flags 32 /FontBBox [0 0 1000 1000] "
      "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80" +
      std::string(key == "/FontFile" ? " /FontFile 11 0 R" : "") + " >>";
  objects.push_back(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Deep /FirstChar 32 /LastChar 126 "
      "/Widths [" +
      repeated("500 ", 95) + "] /FontDescriptor 10 0 R" +
      std::string(key == "/ToUnicode" ? " /ToUnicode 11 0 R" : "") + " >>");
  objects.push_back(descriptor);
  const std::string data = key == "/ToUnicode"
                               ? "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                 "1 begincodespacerange <00> <FF> endcodespacerange "
                                 "1 beginbfchar <64> <0064> endbfchar endcmap end end"
                               : "%!PS-AdobeFont-1.0: Deep\n";
  objects.push_back(streamObject(flateLayers(data, layers), filters));
  return rawPDF(objects);
}

}  // namespace pdftest
