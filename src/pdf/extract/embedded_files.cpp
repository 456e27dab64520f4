/*
 * Lists a PDF's embedded files through the object-model library and, when it lists none or throws,
 * falls back to a pattern scan of the raw bytes for streams of type EmbeddedFile. The bytes of
 * each file, decoded or inflated up to kEmbeddedFileByteCap, go to classifyEmbedded. It names the
 * kind from the leading bytes and, for ZIP data, opens the archive with libzip to tell whether it
 * is an OOXML package and to find its first external relationship of a listed type. Both paths
 * stop at kMaxEmbeddedFiles or once the deadline has passed, and extractEmbeddedFiles stores the
 * result in the record.
 */
#include "pdf/extract/embedded_files.h"

#include <zip.h>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "pdf/parse/qpdf.h"
#include "pdf/parse/raw_pattern.h"
#include "pdf/parse/rawscan.h"
#include "pdf/parse/stream.h"

namespace pdf {

namespace {

// The lazy match ends at the first stream keyword's line end after the type, so the match ends
// where the stream data begins; rawScanEmbeddedFiles takes its offset from there.
const RawPattern reEmbeddedFileStreamObj(R"((?s)/Type\s*/EmbeddedFile.*?stream\r?\n)");
const RawPattern reOOXMLRelationship(R"((?i)<Relationship\b[^>]*>)");
// Captures the last path segment of the Type URI: a type ending in "/oleObject" gives "oleObject",
// lower-cased later to compare with ooxmlDangerousRelTypes.
const RawPattern reOOXMLRelType(R"re((?i)Type="[^"]*?/([a-z0-9]+)")re");
const RawPattern reOOXMLRelTarget(R"re((?i)Target="([^"]*)")re");
const RawPattern reOOXMLRelExternal(R"re((?i)TargetMode="External")re");

constexpr std::string_view oleCompoundMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
const std::set<std::string> ooxmlDangerousRelTypes = {"oleobject", "attachedtemplate", "frame"};

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// At most `cap` bytes of member `index`; a read error keeps what was read.
std::string readMember(zip_t* z, zip_uint64_t index, size_t cap) {
  std::string out;
  std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(z, index, 0));
  if (!f) return out;
  // 64 KiB read per call, so a 1 MiB cap is reached after 16 full reads.
  char buf[64 << 10];
  while (out.size() < cap) {
    // Never asks for more than the cap leaves, so the result cannot exceed `cap`.
    zip_uint64_t want = std::min<zip_uint64_t>(sizeof buf, cap - out.size());
    zip_int64_t n = zip_fread(f.get(), buf, want);
    // Zero is the end of the member and a negative value a read error; both keep the bytes read so
    // far.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

std::string inflateEmbedded(std::string_view b, const Deadline* deadline) {
  return inflateCapped(b, kEmbeddedFileByteCap, deadline);
}

std::string sniffEmbeddedKind(std::string_view head) {
  if (head.starts_with(oleCompoundMagic)) return "ole2";
  if (head.starts_with("PK")) return "zip";
  if (head.starts_with("%PDF")) return "pdf";
  if (head.starts_with("{\\rt")) return "rtf";
  return "other";
}

base::Result<OOXMLInspection> inspectOOXML(std::string_view zipBytes) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  // With flag 0 libzip does not free the buffer, so `zipBytes` must outlive the archive.
  zip_source_t* src = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &zerr);
  if (!src) {
    zip_error_fini(&zerr);
    return base::Error("zip source could not be made");
  }
  std::unique_ptr<zip_t, ZipCloser> z(zip_open_from_source(src, ZIP_RDONLY, &zerr));
  if (!z) {
    // A failed open leaves the source with the caller; after a successful open the archive owns it
    // and discards it through ZipCloser.
    zip_source_free(src);
    std::string msg = zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return base::Error(base::format("zip archive unreadable: %s", msg));
  }
  zip_error_fini(&zerr);
  zip_int64_t count = zip_get_num_entries(z.get(), 0);
  if (count < 0) return base::Error("zip archive unreadable");
  // The first members are looked at; a package names its parts early.
  if (static_cast<uint64_t>(count) > kMaxZipMembers) count = kMaxZipMembers;
  // A package counts as OOXML only with both a content-types part and a member under word/, xl/ or
  // ppt/.
  bool contentTypes = false, officeFolder = false;
  std::vector<zip_uint64_t> rels;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(z.get(), i, ZIP_FL_ENC_RAW);
    if (!raw) continue;
    std::string_view name(raw);
    if (name == "[Content_Types].xml") contentTypes = true;
    if (name.starts_with("word/") || name.starts_with("xl/") || name.starts_with("ppt/"))
      officeFolder = true;
    if (base::toLowerASCII(name).ends_with(".rels")) rels.push_back(i);
  }
  OOXMLInspection out;
  // A ZIP that is not OOXML is a success with `ooxml` false, not an error.
  if (!contentTypes || !officeFolder) return out;
  out.ooxml = true;
  for (zip_uint64_t idx : rels) {
    // The first MiB of each part; a size the archive states is not trusted.
    std::string text = readMember(z.get(), idx, kRelsPartByteCap);
    bool found = false;
    // Returning true moves on to the next relationship; a relationship is kept only with an
    // External target mode, a type capture and a listed type.
    reOOXMLRelationship.forEach(text, 0, [&](std::span<const std::string_view> m) {
      if (!reOOXMLRelExternal.found(m[0])) return true;
      std::string_view type[2];
      if (!reOOXMLRelType.first(m[0], type)) return true;
      std::string rel = base::toLower(type[1]);
      if (!ooxmlDangerousRelTypes.count(rel)) return true;
      std::string_view target[2];
      out.rel = std::move(rel);
      // Without a Target attribute the relationship is still reported, with an empty URL.
      if (reOOXMLRelTarget.first(m[0], target)) out.url.assign(target[1]);
      found = true;
      return false;
    });
    // Only the first dangerous relationship in member order is kept; later parts are not read.
    if (found) break;
  }
  return out;
}

EmbeddedFileEntry classifyEmbedded(std::string_view file) {
  EmbeddedFileEntry e;
  // Eight bytes cover the longest signature, the OLE compound one.
  e.Kind = sniffEmbeddedKind(file.substr(0, 8));
  if (e.Kind != "zip") return e;
  base::Result<OOXMLInspection> r = inspectOOXML(file);
  // An archive that cannot be read stays a plain ZIP.
  if (!r || !r->ooxml) return e;
  e.Kind = "ooxml";
  e.OOXMLExploitRel = std::move(r->rel);
  e.OOXMLExploitURL = std::move(r->url);
  return e;
}

std::vector<EmbeddedFileEntry> rawScanEmbeddedFiles(std::string_view doc,
                                                    const Deadline& deadline) {
  std::vector<EmbeddedFileEntry> out;
  reEmbeddedFileStreamObj.forEach(doc, 0, [&](std::span<const std::string_view> m) {
    if (out.size() >= kMaxEmbeddedFiles || deadline.expired()) return false;
    // The body starts at the first byte after the match, found from the view's offset in `doc`.
    size_t start = static_cast<size_t>(m[0].data() - doc.data()) + m[0].size();
    size_t end = doc.find("endstream", start);
    // None here: none after any later match either.
    if (end == std::string_view::npos) return false;
    std::string_view body = doc.substr(start, end - start);
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
    std::string inflated = inflateEmbedded(body, &deadline);
    // Data that inflates to nothing, such as a body that is not a zlib stream, is classified as
    // stored.
    out.push_back(classifyEmbedded(inflated.empty() ? body : std::string_view(inflated)));
    return !deadline.expired();
  });
  return out;
}

Extracted<std::vector<EmbeddedFileEntry>> runEmbeddedFileExtraction(std::string_view doc,
                                                                    const Deadline& deadline,
                                                                    OpenedDocument* opened) {
  Extracted<std::vector<EmbeddedFileEntry>> out;
  std::optional<base::Error> libErr;
  StageDocument d(doc, opened);
  std::map<std::string, std::shared_ptr<QPDFFileSpecObjectHelper>> files;
  try {
    // The library throws on a broken document; its error is kept to report only if the raw scan
    // finds nothing either.
    files = QPDFEmbeddedFileDocumentHelper(d->qpdf()).getEmbeddedFiles();
  } catch (const std::exception& e) {
    libErr = base::Error(e.what());
    files.clear();
  }
  if (files.empty()) {
    out.value = rawScanEmbeddedFiles(doc, deadline);
    // Any file the raw scan finds takes the place of the library's error.
    if (out.value.empty()) out.err = std::move(libErr);
    return out;
  }
  // The map is ordered by its key, so files come in key order.
  for (auto& [key, spec] : files) {
    if (out.value.size() >= kMaxEmbeddedFiles || deadline.expired()) break;
    EmbeddedFileEntry e;
    try {
      e.Name = spec->getFilename();
      QPDFObjectHandle stream = spec->getEmbeddedFileStream();
      if (stream.isStream()) {
        std::string content;
        CappedSink sink(content, kEmbeddedFileByteCap, &deadline);
        // A decoding error keeps what was decoded before it, and so does the
        // deadline, which then ends the extraction after this file.
        (void)pipeStream(stream, qpdf_dl_generalized, sink, nullptr);
        // The classified entry replaces `e` whole, so the name read before is moved into it.
        EmbeddedFileEntry c = classifyEmbedded(content);
        c.Name = std::move(e.Name);
        e = std::move(c);
      } else {
        e.Kind = "other";
      }
    } catch (const std::exception&) {
      // A throw before classification leaves Kind empty, which becomes "other"; the name keeps
      // whatever was read.
      if (e.Kind.empty()) e.Kind = "other";
    }
    out.value.push_back(std::move(e));
  }
  return out;
}

void extractEmbeddedFiles(ExtractContext& x) {
  storeExtracted(runEmbeddedFileExtraction(x.doc, x.deadline, x.opened), x.rec.EmbeddedFiles,
                 x.rec.EmbeddedFileErr);
}

}  // namespace pdf
