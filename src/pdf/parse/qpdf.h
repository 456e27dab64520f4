// Opening a document with the object-model library, per request and silent.
#pragma once

#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>

namespace pdf {

// A fresh library object over the document bytes (not copied: `doc` must
// outlive it), named "memory.pdf", with the library's warnings kept quiet.
// Throws the library's exceptions.
std::unique_ptr<QPDF> openQPDF(std::string_view doc);

// The document as `q` holds it now, written to memory with its streams as
// stored (nothing decoded or compressed again) and without encryption.
// Throws the library's exceptions.
std::string writeAsStored(QPDF& q);

// A name object's text without its leading "/"; empty for other objects.
std::string nameText(QPDFObjectHandle h);

}  // namespace pdf
