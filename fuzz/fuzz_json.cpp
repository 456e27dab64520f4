// libFuzzer target for the reader: whatever reads must write, read again
// to the same document, and write again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/bind.h"

namespace json = base::json;

namespace {

// A record with every member kind, for driving the binders.
struct Item {
  int64_t a = 0;
  std::optional<std::vector<std::string>> b;
  template <class V>
  void describe(V& v) {
    v.field("a", a);
    v.field("b", b, json::omitEmpty);
  }
};

struct Rec {
  bool flag = true;
  int8_t small = 0;
  uint32_t u = 0;
  int64_t n = 0;
  double f = 0;
  std::string s;
  std::vector<std::string> list;
  std::map<std::string, int64_t> m;
  std::optional<std::map<std::string, std::vector<Item>>> nested;
  std::optional<Item> ptr;
  std::vector<Item> items;
  json::Value raw;
  template <class V>
  void describe(V& v) {
    v.field("flag", flag);
    v.field("small", small);
    v.field("u", u);
    v.field("n", n);
    v.field("f", f, json::omitEmpty);
    v.field("s", s);
    v.field("list", list);
    v.field("m", m);
    v.field("nested", nested);
    v.field("ptr", ptr);
    v.field("items", items);
    v.field("raw", raw);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t consumed = 0;
  auto first = json::parseFirst(text, &consumed);
  if (first.ok() && consumed > size) std::abort();
  auto v = json::parse(text);
  if (!v.ok()) return 0;
  // A whole document is also the first value of its stream.
  if (!first.ok() || !(*first == *v)) std::abort();
  std::string w = json::write(*v);
  auto again = json::parse(w);
  if (!again.ok() || !(*again == *v)) std::abort();
  if (json::write(*again) != w) std::abort();
  auto indented = json::parse(json::writeIndent(*v));
  if (!indented.ok() || !(*indented == *v)) std::abort();
  // The binders: strict and lenient leave the same record; what it writes
  // reads back strictly onto a fresh one to the same bytes.
  Rec strict, lenient;
  (void)json::decodeStrict(*v, strict);
  json::decodeLenient(*v, lenient);
  std::string enc = json::encode(strict);
  if (enc != json::encode(lenient)) std::abort();
  Rec back;
  if (!json::decodeStrict(enc, back).ok() || json::encode(back) != enc) std::abort();
  if (auto g = json::generic(*v); g.ok()) {
    auto gv = json::parse(json::write(*g));
    if (!gv.ok() || !(*gv == *g)) std::abort();
  }
  return 0;
}
