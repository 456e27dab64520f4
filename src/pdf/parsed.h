// The parse record of one PDF document, as every PDF signal reads it.
//
// ParsedPDF is a plain value, with one exception: an image file still to be
// encoded (ImageFile below) reads the document when it is first read. A
// record can be copied or moved to another thread, and, without its image
// files, be produced by a separate process.
//
// Each record lists its fields once, in order, in describe(V&): a visitor
// is handed each field's name and member. The PDF worker's record codec
// (worker/record_codec.h) is such a visitor: it carries every field listed,
// numbered by its place in the list, so a new field is a member and its
// line in describe(), here and nowhere else.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pdf {

class Deadline;

// The encoded file of one image. The images stage makes the files it reads
// as they are stored; a file encoded from the image's pixels is made when
// it is first read (the stage checks only that its data decodes), as the
// stage would have made it. Such a file reads the document through the
// stage's own library object: it is read while the document's bytes live,
// and one at a time (reads take turns).
class ImageFile {
 public:
  // Encodes the file; none when `deadline` (when given) passed first.
  using Maker = std::function<std::optional<std::string>(const Deadline* deadline)>;
  explicit ImageFile(std::string bytes) : bytes_(std::move(bytes)) {}
  explicit ImageFile(Maker maker) : maker_(std::move(maker)) {}
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // The file, made at the first call.
  std::string_view bytes() const;
  // The same, or none when `deadline` passed while the file was made; it is
  // then made again at the next call.
  std::optional<std::string_view> bytesBefore(const Deadline& deadline) const;
  // Whether the file has no bytes; a file still to be made has some.
  bool empty() const;
  // Whether the file has been made.
  bool made() const;

 private:
  mutable std::mutex mu_;
  mutable Maker maker_;
  mutable std::optional<std::string> bytes_;
};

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
  // exported once and its pages share the immutable file.
  std::shared_ptr<const ImageFile> Bytes;

  template <class V>
  void describe(V& v) {
    v.field("PageNr", PageNr);
    v.field("ObjNr", ObjNr);
    v.field("Name", Name);
    v.field("Width", Width);
    v.field("Height", Height);
    v.field("Bytes", Bytes);
  }

  // The file's bytes (made if they are still to be made).
  std::string_view bytes() const { return Bytes ? Bytes->bytes() : std::string_view(); }
  // Whether the image has bytes, without making them.
  bool hasBytes() const { return Bytes && !Bytes->empty(); }
  std::string_view name() const { return Name ? std::string_view(*Name) : std::string_view(); }
};

// A script found in the document and where it is attached: "object",
// "open_action", "doc_aa", "field_aa" or "names_tree".
struct EmbeddedJSEntry {
  std::string Location;
  std::string Code;

  template <class V>
  void describe(V& v) {
    v.field("Location", Location);
    v.field("Code", Code);
  }
};

// A font matrix that does not hold plain numbers.
struct FontMatrixIssue {
  std::string BaseFont;
  std::string Subtype;
  bool HasLiteralString = false;
  bool HasInjectionPattern = false;
  std::string RawContent;

  template <class V>
  void describe(V& v) {
    v.field("BaseFont", BaseFont);
    v.field("Subtype", Subtype);
    v.field("HasLiteralString", HasLiteralString);
    v.field("HasInjectionPattern", HasInjectionPattern);
    v.field("RawContent", RawContent);
  }
};

// One script element of an XFA form.
struct XFAScriptEntry {
  std::string ContentType;
  std::string Code;

  template <class V>
  void describe(V& v) {
    v.field("ContentType", ContentType);
    v.field("Code", Code);
  }
};

// The address of one link action.
struct URIEntry {
  std::string URL;

  template <class V>
  void describe(V& v) {
    v.field("URL", URL);
  }
};

// An embedded font program that carries a SING table.
struct EmbeddedFontIssue {
  std::string FontFileKey;
  bool HasSINGTable = false;
  int64_t UniqueNameRun = 0;
  bool Overflow = false;

  template <class V>
  void describe(V& v) {
    v.field("FontFileKey", FontFileKey);
    v.field("HasSINGTable", HasSINGTable);
    v.field("UniqueNameRun", UniqueNameRun);
    v.field("Overflow", Overflow);
  }
};

// One embedded file: Kind is "ole2", "zip", "ooxml", "pdf", "rtf" or "other".
struct EmbeddedFileEntry {
  std::string Name;
  std::string Kind;
  std::string OOXMLExploitRel;
  std::string OOXMLExploitURL;

  template <class V>
  void describe(V& v) {
    v.field("Name", Name);
    v.field("Kind", Kind);
    v.field("OOXMLExploitRel", OOXMLExploitRel);
    v.field("OOXMLExploitURL", OOXMLExploitURL);
  }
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

  template <class V>
  void describe(V& v) {
    v.field("Producer", Producer);
    v.field("Creator", Creator);
    v.field("Title", Title);
    v.field("Author", Author);
    v.field("CreationDateRaw", CreationDateRaw);
    v.field("ModDateRaw", ModDateRaw);
    v.field("Encrypted", Encrypted);
    v.field("PageCount", PageCount);
    v.field("FontNames", FontNames);
    v.field("Images", Images);
    v.field("Text", Text);
    v.field("OCRText", OCRText);
    v.field("OCRInfoTag", OCRInfoTag);
    v.field("EmbeddedJS", EmbeddedJS);
    v.field("FontMatrixIssues", FontMatrixIssues);
    v.field("XFAScripts", XFAScripts);
    v.field("HasXFA", HasXFA);
    v.field("URIActions", URIActions);
    v.field("EmbeddedFontIssues", EmbeddedFontIssues);
    v.field("EmbeddedFiles", EmbeddedFiles);
    v.field("StructuralErr", StructuralErr);
    v.field("ImageErr", ImageErr);
    v.field("TextErr", TextErr);
    v.field("JSErr", JSErr);
    v.field("FontMatrixErr", FontMatrixErr);
    v.field("XFAErr", XFAErr);
    v.field("URIErr", URIErr);
    v.field("FontProgramErr", FontProgramErr);
    v.field("EmbeddedFileErr", EmbeddedFileErr);
  }
};

}  // namespace pdf
