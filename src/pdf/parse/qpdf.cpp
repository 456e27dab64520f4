#include "pdf/parse/qpdf.h"

#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFWriter.hh>

namespace pdf {

std::unique_ptr<QPDF> openQPDF(std::string_view doc) {
  auto q = std::make_unique<QPDF>();
  // A private logger that discards everything, so no library output reaches
  // standard error whatever the library decides to print.
  auto logger = QPDFLogger::create();
  logger->setInfo(logger->discard());
  logger->setWarn(logger->discard());
  logger->setError(logger->discard());
  q->setLogger(logger);
  q->setSuppressWarnings(true);
  q->processMemoryFile("memory.pdf", doc.data(), doc.size());
  return q;
}

std::string nameText(QPDFObjectHandle h) {
  if (!h.isName()) return {};
  std::string n = h.getName();
  if (!n.empty() && n[0] == '/') n.erase(0, 1);
  return n;
}

std::string writeAsStored(QPDF& q) {
  QPDFWriter w(q);
  w.setOutputMemory();
  w.setDecodeLevel(qpdf_dl_none);
  w.setCompressStreams(false);
  w.setPreserveEncryption(false);
  w.write();
  std::shared_ptr<Buffer> buf = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

}  // namespace pdf
