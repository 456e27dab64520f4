/*
 * Guesses a media type from at most the first 512 bytes. It checks in order for an HTML tag, then
 * a PDF header, then control bytes that mark binary data, and falls back to plain text.
 */
#include "net/http/content_sniff.h"

namespace net {

std::string_view detectContentType(std::string_view body) {
  std::string_view data = body.substr(0, 512);
  size_t i = 0;
  // Leading tab, LF, FF, CR and space are skipped before the HTML check.
  while (i < data.size() && (data[i] == '\t' || data[i] == '\n' || data[i] == '\x0c' ||
                             data[i] == '\r' || data[i] == ' ')) {
    ++i;
  }
  static constexpr std::string_view kHTML[] = {"<!DOCTYPE HTML",
                                               "<HTML",
                                               "<HEAD",
                                               "<SCRIPT",
                                               "<IFRAME",
                                               "<H1",
                                               "<DIV",
                                               "<FONT",
                                               "<TABLE",
                                               "<A",
                                               "<STYLE",
                                               "<TITLE",
                                               "<B",
                                               "<BODY",
                                               "<BR",
                                               "<P",
                                               "<!--"};
  std::string_view rest = data.substr(i);
  for (std::string_view sig : kHTML) {
    // A signature needs one more byte after it, so a body that ends right after "<P" is not HTML.
    if (rest.size() <= sig.size()) continue;
    bool match = true;
    for (size_t k = 0; k < sig.size() && match; ++k) {
      char c = rest[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      match = c == sig[k];
    }
    // E.g. "<p>" matches "<P" with '>' after it, but "<pre>" fails because 'R' follows.
    char term = rest[sig.size()];
    if (match && (term == ' ' || term == '>')) return "text/html; charset=utf-8";
  }
  // The PDF header is checked at the very start of the data, not after the skipped whitespace.
  if (data.substr(0, 5) == "%PDF-") return "application/pdf";
  for (char ch : data) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Control bytes other than tab, LF, FF, CR and ESC make the data binary.
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

}  // namespace net
