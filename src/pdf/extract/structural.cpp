// The document information: metadata, encryption, page count and fonts.
#include "pdf/extract/structural.h"

#include <exception>
#include <set>

#include "base/format.h"
#include "pdf/parse/kept_text.h"
#include "pdf/parse/page_view.h"
#include "pdf/parse/qpdf.h"
#include "pdf/parse/rawscan.h"

namespace pdf {

namespace {

// An information entry as text: strings decoded to UTF-8 (PDFDocEncoding or
// UTF-16), names without their slash, anything else empty.
// Each is kept to kMaxKeptText bytes.
std::string infoText(QPDFObjectHandle h) {
  if (h.isString()) return keptText(h.getUTF8Value());
  if (h.isName()) return keptText(nameText(h));
  return {};
}

}  // namespace

StructuralResult runStructural(std::string_view doc, const Deadline* deadline,
                               OpenedDocument* opened) {
  StructuralResult out;
  try {
    StageDocument d(doc, opened);
    QPDF* q = &d->qpdf();
    DocumentInfo info;
    info.Encrypted = q->isEncrypted();

    QPDFObjectHandle di = q->getTrailer().getKey("/Info");
    if (!di.isNull()) {
      if (!di.isDictionary()) throw std::runtime_error("document information is not a dictionary");
      info.Producer = infoText(di.getKey("/Producer"));
      info.Creator = infoText(di.getKey("/Creator"));
      info.Title = infoText(di.getKey("/Title"));
      info.Author = infoText(di.getKey("/Author"));
      info.CreationDate = infoText(di.getKey("/CreationDate"));
      info.ModDate = infoText(di.getKey("/ModDate"));
    }
    // The pages walked, whatever the tree states.
    info.PageCount = static_cast<int64_t>(d->pages(deadline).pages.size());

    // Every font object of the document, in object order.
    for (QPDFObjectHandle& o : q->getAllObjects()) {
      if (deadline && deadline->expired()) break;
      if (!o.isDictionary() || !o.getKey("/Type").isNameAndEquals("/Font")) continue;
      std::string name = keptText(nameText(o.getKey("/BaseFont")));
      if (!name.empty()) info.FontNames.push_back(std::move(name));
    }
    out.info = std::move(info);
  } catch (const std::exception& e) {
    out.err = base::Error(e.what());
    if (isEncryptedErr(out.err)) {
      DocumentInfo info;
      info.Encrypted = true;
      out.info = std::move(info);
    }
  }
  return out;
}

void storeDocumentInfo(ParsedPDF& rec, DocumentInfo&& i) {
  rec.Producer = std::move(i.Producer);
  rec.Creator = std::move(i.Creator);
  rec.Title = std::move(i.Title);
  rec.Author = std::move(i.Author);
  rec.CreationDateRaw = std::move(i.CreationDate);
  rec.ModDateRaw = std::move(i.ModDate);
  rec.Encrypted = i.Encrypted;
  rec.PageCount = i.PageCount;
  rec.FontNames = std::move(i.FontNames);
}

void extractStructural(ExtractContext& x) {
  StructuralResult r = runStructural(x.doc, &x.deadline, x.opened);
  if (r.info) storeDocumentInfo(x.rec, std::move(*r.info));
  x.rec.StructuralErr = std::move(r.err);
}

}  // namespace pdf
