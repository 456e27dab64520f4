// The data of every stream in raw bytes, as the pattern
// "(?s)stream\r?\n(.*?)\r?\nendstream" finds it: the bytes between the line
// end after "stream" and the line end before the next "endstream".
#pragma once

#include <functional>
#include <string_view>

namespace pdf {

// Calls `fn` with the data of each stream in order, without overlap, until
// it returns false.
void forEachRawStream(std::string_view doc, const std::function<bool(std::string_view data)>& fn);

}  // namespace pdf
