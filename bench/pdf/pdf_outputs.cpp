// Prints what the PDF pipeline makes of each file given: the parse record
// (images with a checksum of their bytes, scripts, XFA, links, fonts,
// embedded files, errors), the verdict, and every log line with its
// timings blanked. Two builds' outputs over one corpus compare with diff,
// which shows that a change to the pipeline left its results as they were.
//
//   pdf_outputs [--generate DIR] [--deadline-ms N] FILE...
//
// --deadline-ms gives each document N ms in place of the route's deadline,
// so that two builds on a busy machine compare where the deadline would
// cut one of them short.
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/time.h"
#include "bench_corpus.h"
#include "pdf/image/decode.h"
#include "pdf/image/dhash.h"
#include "pdf/job.h"
#include "pdf/parse/deadline.h"
#include "pdf/parse/pipeline.h"
#include "pdf/scoring.h"
#include "records/policy_holder.h"
#include "refdata/refdata.h"

namespace {

// Keeps every log line with the digits of "took <n>ms" blanked.
class Lines : public base::log::Sink {
 public:
  void write(std::string_view line) override {
    size_t at = line.find("[");
    std::string l(at == std::string_view::npos ? line : line.substr(at));
    size_t took = l.find(" took ");
    if (took != std::string::npos) l = l.substr(0, took) + " took _ms\n";
    if (!l.empty() && l.back() != '\n') l += '\n';
    lines.push_back(std::move(l));
  }
  std::vector<std::string> lines;
};

unsigned long crcOf(std::string_view s) {
  return crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
}

template <class T>
std::string_view bytesOf(const std::vector<T>& v) {
  return {reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T)};
}

// A checksum of the decoded pixels, which is what every reader of an image
// sees (the way the file is compressed is not).
unsigned long pixelCrc(std::string_view file) {
  std::optional<pdf::image::Picture> p = pdf::image::decode(file);
  if (!p) return 0;
  std::string all;
  for (std::string_view part : {bytesOf(p->pix8), bytesOf(p->pix16), bytesOf(p->Y), bytesOf(p->Cb),
                                bytesOf(p->Cr)})
    all.append(part);
  return crcOf(all) ^ static_cast<unsigned long>(p->width * 31 + p->height);
}

std::string err(const std::optional<base::Error>& e) { return e ? e->message() : "-"; }

void dump(const pdf::ParsedPDF& r) {
  std::printf("producer=%s pages=%ld encrypted=%d fonts=%zu textcrc=%lx textlen=%zu\n",
              r.Producer.c_str(), static_cast<long>(r.PageCount), r.Encrypted, r.FontNames.size(),
              crcOf(r.Text), r.Text.size());
  for (const pdf::ExtractedImage& i : r.Images) {
    std::printf("image page=%ld obj=%ld name=%s %ldx%ld pixels=%lx dhash=%s\n",
                static_cast<long>(i.PageNr), static_cast<long>(i.ObjNr), std::string(i.name()).c_str(),
                static_cast<long>(i.Width), static_cast<long>(i.Height), pixelCrc(i.bytes()),
                pdf::image::dHashImage(i.bytes()).c_str());
    std::printf("  file bytes=%zu crc=%lx\n", i.bytes().size(), crcOf(i.bytes()));
  }
  for (const pdf::EmbeddedJSEntry& j : r.EmbeddedJS)
    std::printf("js %s len=%zu crc=%lx\n", j.Location.c_str(), j.Code.size(), crcOf(j.Code));
  std::printf("xfa=%d\n", r.HasXFA);
  for (const pdf::XFAScriptEntry& x : r.XFAScripts)
    std::printf("xfa script %s len=%zu crc=%lx\n", x.ContentType.c_str(), x.Code.size(),
                crcOf(x.Code));
  for (const pdf::URIEntry& u : r.URIActions) std::printf("uri %s\n", u.URL.c_str());
  for (const pdf::FontMatrixIssue& f : r.FontMatrixIssues)
    std::printf("fontmatrix %s %s crc=%lx\n", f.BaseFont.c_str(), f.Subtype.c_str(),
                crcOf(f.RawContent));
  for (const pdf::EmbeddedFontIssue& f : r.EmbeddedFontIssues)
    std::printf("fontprogram %s %ld\n", f.FontFileKey.c_str(), static_cast<long>(f.UniqueNameRun));
  for (const pdf::EmbeddedFileEntry& f : r.EmbeddedFiles)
    std::printf("embedded %s %s\n", f.Name.c_str(), f.Kind.c_str());
  std::printf("errors %s | %s | %s | %s | %s | %s | %s | %s | %s\n", err(r.StructuralErr).c_str(),
              err(r.ImageErr).c_str(), err(r.TextErr).c_str(), err(r.JSErr).c_str(),
              err(r.FontMatrixErr).c_str(), err(r.XFAErr).c_str(), err(r.URIErr).c_str(),
              err(r.FontProgramErr).c_str(), err(r.EmbeddedFileErr).c_str());
  std::printf("ocr %s crc=%lx\n", r.OCRInfoTag.c_str(), crcOf(r.OCRText));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  base::Duration limit = pdf::kParseDeadline;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--deadline-ms" && i + 1 < argc) {
      limit = base::Duration(std::stoll(argv[++i]) * 1'000'000);
    } else if (a == "--generate" && i + 1 < argc) {
      for (std::string& f : pdfbench::generateTextAndImages(argv[++i])) files.push_back(f);
    } else {
      files.push_back(a);
    }
  }
  auto lines = std::make_shared<Lines>();
  base::log::setSinks({lines});
  // The default policy, no reference data.
  records::policyHolder pol(base::systemClock());
  refdata::RefdataHolder pdfRefdata;
  const pdf::ScoringSetup setup{base::systemClock(), pol, pdfRefdata};
  for (const std::string& path : files) {
    std::string doc = pdfbench::readFile(path);
    std::printf("== %s\n", path.c_str());
    pdf::Deadline dl(base::systemClock(), limit);
    pdf::ParseOutcome o = pdf::parsePDF(dl, doc);
    if (o.record) dump(*o.record);
    std::printf("parse error %s\n", err(o.err).c_str());
    records::scoreResp v = pdf::scorePDFBytes(setup, pdf::PDFJob{doc, path, "", true}, limit);
    std::printf("verdict %s heur=%ld final=%ld tags=", v.Decision.c_str(),
                static_cast<long>(v.Heur), static_cast<long>(v.Final));
    for (const std::string& t : v.Tags) std::printf("%s,", t.c_str());
    std::printf("\n");
    for (const std::string& l : lines->lines) std::printf("  log %s", l.c_str());
    lines->lines.clear();
  }
  return 0;
}
