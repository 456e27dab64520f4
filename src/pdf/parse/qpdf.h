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

// A name object's text without its leading "/"; empty for other objects.
std::string nameText(QPDFObjectHandle h);

}  // namespace pdf
