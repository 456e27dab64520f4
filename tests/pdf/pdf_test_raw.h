// PDF text written by hand, for tests that need no PDF library.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pdftest {

// `s` written `n` times.
inline std::string repeated(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A PDF written by hand: object i+1 has the body objects[i]; a correct
// cross-reference table; `trailer` goes inside the trailer dictionary
// (for example "/Root 1 0 R"); `version` is the header's.
inline std::string rawPDF(const std::vector<std::string>& objects,
                          const std::string& trailer = "/Root 1 0 R",
                          const std::string& version = "1.7") {
  std::string pdf = "%PDF-" + version + "\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " " + trailer +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A PDF 1.4 document of one page `width` points wide and 200 high showing
// `text` in Helvetica, written by rawPDF.
inline std::string onePageTextPDF(const std::string& text, int width) {
  const std::string content = "BT /F1 12 Tf 20 100 Td (" + text + ") Tj ET";
  return rawPDF(
      {
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) +
              " 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
          "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
              "\nendstream",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      },
      "/Root 1 0 R", "1.4");
}

}  // namespace pdftest
