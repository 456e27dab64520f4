// The parse record of one PDF document, as every PDF signal reads it.
//
// ParsedPDF is a plain value: it holds no library handle and no pointer into
// the request body, so a record can be copied, moved to another thread or,
// later, be produced by a separate process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pdf {

// One image as the image export gives it.
struct ExtractedImage {
  int64_t PageNr = 0;  // the page, from 1
  int64_t ObjNr = 0;   // the image's object number
  // The resource name of the image on its page, at most 4 KiB; the pages
  // that inherit one image share its name.
  std::shared_ptr<const std::string> Name;
  int64_t Width = 0;  // as the image dictionary states them; 0 when unknown
  int64_t Height = 0;
  // The encoded image file (JPEG or JPEG 2000 data as stored, or PNG made
  // from the pixels), at most 8 MiB. An image that several pages show is
  // exported once and its pages share the immutable bytes.
  std::shared_ptr<const std::string> Bytes;

  std::string_view bytes() const { return Bytes ? std::string_view(*Bytes) : std::string_view(); }
  std::string_view name() const { return Name ? std::string_view(*Name) : std::string_view(); }
};

// A script found in the document and where it is attached: "object",
// "open_action", "doc_aa", "field_aa" or "names_tree".
struct EmbeddedJSEntry {
  std::string Location;
  std::string Code;
};

// A font matrix that does not hold plain numbers.
struct FontMatrixIssue {
  std::string BaseFont;
  std::string Subtype;
  bool HasLiteralString = false;
  bool HasInjectionPattern = false;
  std::string RawContent;
};

// One script element of an XFA form.
struct XFAScriptEntry {
  std::string ContentType;
  std::string Code;
};

// The address of one link action.
struct URIEntry {
  std::string URL;
};

// An embedded font program that carries a SING table.
struct EmbeddedFontIssue {
  std::string FontFileKey;
  bool HasSINGTable = false;
  int64_t UniqueNameRun = 0;
  bool Overflow = false;
};

// One embedded file: Kind is "ole2", "zip", "ooxml", "pdf", "rtf" or "other".
struct EmbeddedFileEntry {
  std::string Name;
  std::string Kind;
  std::string OOXMLExploitRel;
  std::string OOXMLExploitURL;
};

struct ParsedPDF {
  std::string Producer;
  std::string Creator;
  std::string Title;
  std::string Author;
  std::string CreationDateRaw;
  std::string ModDateRaw;
  bool Encrypted = false;
  int64_t PageCount = 0;
  std::vector<std::string> FontNames;
  std::vector<ExtractedImage> Images;
  std::string Text;  // each page's text followed by a line feed
  std::string OCRText;
  std::string OCRInfoTag;  // "", "pdf_ocr_timeout", "pdf_ocr_unavailable", "pdf_ocr_error"
  std::vector<EmbeddedJSEntry> EmbeddedJS;
  std::vector<FontMatrixIssue> FontMatrixIssues;
  std::vector<XFAScriptEntry> XFAScripts;
  bool HasXFA = false;
  std::vector<URIEntry> URIActions;
  std::vector<EmbeddedFontIssue> EmbeddedFontIssues;
  std::vector<EmbeddedFileEntry> EmbeddedFiles;

  // The failure of each extractor (none when it succeeded or did not run).
  std::optional<base::Error> StructuralErr;
  std::optional<base::Error> ImageErr;
  std::optional<base::Error> TextErr;
  std::optional<base::Error> JSErr;
  std::optional<base::Error> FontMatrixErr;
  std::optional<base::Error> XFAErr;
  std::optional<base::Error> URIErr;
  std::optional<base::Error> FontProgramErr;
  std::optional<base::Error> EmbeddedFileErr;
};

}  // namespace pdf
