// The data of every stream in raw bytes, as the pattern
// "(?s)stream\r?\n(.*?)\r?\nendstream" finds it: the bytes between the line
// end after "stream" and the line end before the next "endstream". And every
// indirect object, as "(?s)(\d+)\s+(\d+)\s+obj(.*?)endobj" finds it. Both are
// plain substring searches, many times faster than the patterns over a
// document of megabytes of binary stream data.
#pragma once

#include <functional>
#include <string_view>

namespace pdf {

// Calls `fn` with the data of each stream in order, without overlap, until
// it returns false.
void forEachRawStream(std::string_view doc, const std::function<bool(std::string_view data)>& fn);

// Calls `fn` with each whole object match (from its number to the end of its
// "endobj") in order, without overlap, until it returns false.
void forEachRawObject(std::string_view doc, const std::function<bool(std::string_view obj)>& fn);

}  // namespace pdf
