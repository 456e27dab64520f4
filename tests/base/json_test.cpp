// JSON reading, writing and binding against the bytes Go's encoding/json
// produces (testdata/json/cases.txt, made by testdata/json/gen.go).
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/json/bind.h"

namespace json = base::json;
using json::Value;

// Mirrors of the Go records of gen.go (package main).
namespace main {

// describe hands each field and its JSON key to a visitor V; the tests below both decode into this
// record and encode from it through that one function.
struct Inner {
  int64_t a = 0;
  std::optional<std::vector<std::string>> b;
  template <class V>
  void describe(V& v) {
    v.field("a", a);
    v.field("b", b);
  }
};

// Several fields start from values that are not zero (version 7, on true, list, m, items), so the
// strict cases show whether decoding keeps, overwrites or replaces what was there.
struct Rec {
  int64_t version = 7;
  bool flag = false;
  bool on = true;
  std::string name;
  double ratio = 0;
  int8_t small = 0;
  uint32_t u = 0;
  std::optional<std::vector<std::string>> list = std::vector<std::string>{"d1", "d2"};
  std::optional<std::vector<int64_t>> nums;
  std::optional<std::map<std::string, int64_t>> m = std::map<std::string, int64_t>{{"keep", 1}};
  std::optional<std::map<std::string, std::optional<std::vector<std::string>>>> ml;
  Inner inner;
  std::optional<Inner> ptr;
  std::optional<std::vector<Inner>> items =
      std::vector<Inner>{Inner{5, std::vector<std::string>{"q"}}};
  int64_t kind = 0;
  std::optional<std::string> opt;
  template <class V>
  void describe(V& v) {
    v.field("version", version);
    v.field("flag", flag);
    v.field("on", on);
    v.field("name", name);
    v.field("ratio", ratio);
    v.field("small", small);
    v.field("u", u);
    v.field("list", list);
    v.field("nums", nums);
    v.field("m", m);
    v.field("ml", ml);
    v.field("inner", inner);
    v.field("ptr", ptr);
    v.field("items", items);
    v.field("kind", kind);
    // opt is the only field of Rec marked omitEmpty.
    v.field("opt", opt, json::omitEmpty);
  }
};

}  // namespace main

namespace {

using InnerG = main::Inner;

// Turns hex text into bytes, two digits to a byte: "0a41" gives the two bytes 0x0a and 0x41.
std::string unhex(std::string_view h) {
  std::string out;
  out.reserve(h.size() / 2);
  // The bound i + 1 < size stops before a lone last digit, so an odd-length input drops its final
  // digit.
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    // std::stoi throws when a pair is not hex.
    out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// One line of cases.txt: tab-separated kind and name, then hex fields; fields holds them decoded,
// rawFields as they were read.
struct Case {
  std::string kind, name;
  std::vector<std::string> fields;  // decoded
  std::vector<std::string> rawFields;
};

// Reads cases.txt on the first call into a function-local static, so every test shares one parse;
// a missing file yields an empty list, which JsonData.Loaded catches.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> out;
    std::ifstream in(PELAGRIN_TESTDATA_DIR "/json/cases.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      Case c;
      std::vector<std::string> parts;
      size_t start = 0;
      // Splits at every tab and keeps empty parts: "a\t\tb" gives "a", "", "b", because the part
      // before each tab is pushed even when it has no length.
      while (true) {
        size_t t = line.find('\t', start);
        parts.push_back(line.substr(start, t == std::string::npos ? std::string::npos : t - start));
        if (t == std::string::npos) break;
        start = t + 1;
      }
      // parts always has at least one element, so parts[0] exists even for an empty line, which
      // becomes a case of empty kind that no query here asks for.
      c.kind = parts[0];
      c.name = parts.size() > 1 ? parts[1] : "";
      for (size_t i = 2; i < parts.size(); i++) {
        c.rawFields.push_back(parts[i]);
        c.fields.push_back(unhex(parts[i]));
      }
      out.push_back(std::move(c));
    }
    return out;
  }();
  return all;
}

// The pointers stay valid for the whole run because the static list is never changed after it is
// built.
std::vector<const Case*> casesOf(std::string_view kind) {
  std::vector<const Case*> out;
  for (const auto& c : cases()) {
    if (c.kind == kind) out.push_back(&c);
  }
  return out;
}

// Go's view of a document decoded into interface{} with UseNumber: objects
// as maps (last repeated key wins, keys sorted), numbers as their text.
Value canon(const Value& v) {
  // With a list rather than recursion: some documents nest 10,000 deep.
  Value out;
  // Each pair is a source node and the slot in out it must fill; a container is sized before its
  // children's slots are queued, and it is never resized afterwards, so the queued pointers into
  // it stay valid.
  std::vector<std::pair<const Value*, Value*>> pending{{&v, &out}};
  while (!pending.empty()) {
    // Taking work from the back fills siblings last-first; the order does not matter because each
    // slot is filled independently.
    auto [from, to] = pending.back();
    pending.pop_back();
    if (from->isArray()) {
      *to = Value(Value::Array(from->array().size()));
      for (size_t i = 0; i < from->array().size(); i++)
        pending.emplace_back(&from->array()[i], &to->array()[i]);
    } else if (from->isObject()) {
      // std::map keeps the last pointer for a repeated key and iterates keys in sorted order:
      // {"b":1,"a":2,"b":3} becomes {"a":2,"b":3}.
      std::map<std::string, const Value*> m;
      for (const auto& [k, e] : from->object()) m[std::string(k)] = &e;
      Value::Object o;
      // All keys are placed with empty values first, so the object has its final size before the
      // addresses of its values are taken.
      for (const auto& [k, e] : m) o.emplace_back(k, Value());
      *to = Value(std::move(o));
      size_t i = 0;
      // i walks m in the same sorted order as the loop above, so each key's value lands in its own
      // slot.
      for (const auto& [k, e] : m) pending.emplace_back(e, &to->object()[i++].second);
    } else {
      *to = *from;
    }
  }
  return out;
}

// Requiring more than 100 cases keeps a missing or nearly empty data file from letting the loops
// below pass with nothing checked.
TEST(JsonData, Loaded) { ASSERT_GT(cases().size(), 100u); }

// Each quote case holds raw bytes and the quoted text Go writes for them, both hex-decoded.
TEST(JsonWrite, QuotedLikeGo) {
  auto list = casesOf("quote");
  ASSERT_FALSE(list.empty());
  for (const Case* c : list) {
    std::string out;
    json::appendQuoted(out, c->fields[0]);
    EXPECT_EQ(out, c->fields[1]) << c->name;
  }
}

// The writer looks for bytes to escape sixteen at a time, the last ones
// through a block of their own: each at any place of a text of any
// length is found.
TEST(JsonWrite, QuotedFindsEscapesAtEveryPlace) {
  const std::pair<std::string, std::string> escapes[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"<", "\\u003c"},
      {"&", "\\u0026"},
      {"\n", "\\n"},
      {"\x01", "\\u0001"},
      {"\xff", "\\ufffd"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xe2\x80\xa8", "\\u2028"},
  };
  // Lengths 1 to 40 cover texts shorter than one 16-byte block, exactly one or two blocks, and
  // ones ending in a partial block, with the replaced byte at every offset.
  for (size_t n = 1; n <= 40; ++n) {
    for (size_t at = 0; at < n; ++at) {
      for (const auto& [raw, written] : escapes) {
        std::string in(n, 'a'), want(n, 'a');
        in.replace(at, 1, raw);
        want.replace(at, 1, written);
        // Starting out with "x" checks that appendQuoted appends after what is already there.
        std::string out = "x";
        json::appendQuoted(out, in);
        EXPECT_EQ(out, "x\"" + want + "\"") << n << "/" << at << " " << written;
      }
    }
  }
}

// A float case is an IEEE bit pattern in hex plus the text Go writes for it; memcpy turns the bits
// into a double exactly, NaN payloads and negative zero included.
TEST(JsonWrite, FloatsLikeGo) {
  auto list = casesOf("float");
  ASSERT_GT(list.size(), 1000u);
  for (const Case* c : list) {
    uint64_t bits = std::stoull(c->fields[0], nullptr, 16);
    double f;
    std::memcpy(&f, &bits, sizeof f);
    std::string out;
    // appendFloat and write of a number Value must give the same text.
    ASSERT_TRUE(json::appendFloat(out, f).ok());
    EXPECT_EQ(out, c->fields[1]) << c->name;
    EXPECT_EQ(json::write(Value::number(f)), c->fields[1]);
  }
}

// Non-finite floats are errors for appendFloat but make a null Value, while integers at both
// 64-bit extremes print exactly, which a double could not hold.
TEST(JsonWrite, NonFiniteFloats) {
  std::string out;
  auto r = json::appendFloat(out, std::nan(""));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "json: unsupported value: NaN");
  EXPECT_FALSE(json::appendFloat(out, -INFINITY).ok());
  EXPECT_TRUE(Value::number(INFINITY).isNull());
  EXPECT_EQ(json::write(Value::number(5)), "5");
  EXPECT_EQ(json::write(Value::number(uint64_t{18446744073709551615u})), "18446744073709551615");
  EXPECT_EQ(json::write(Value::number(int64_t{-9223372036854775807 - 1})), "-9223372036854775808");
}

// A number case holds the literal, then the float64 bit pattern or "err", then the int64 value or
// "err"; both conversions are tried on the same Value.
TEST(JsonRead, NumberConversionsLikeGo) {
  for (const Case* c : casesOf("number")) {
    Value v = Value::number(c->fields[0]);
    auto f = v.toFloat64();
    if (c->fields[1] == "err") {
      EXPECT_FALSE(f.ok()) << c->name;
    } else {
      ASSERT_TRUE(f.ok()) << c->name;
      uint64_t bits;
      std::memcpy(&bits, &*f, sizeof bits);
      EXPECT_EQ(bits, std::stoull(c->fields[1], nullptr, 16)) << c->name;
    }
    auto n = v.toInt64();
    if (c->fields[2] == "err") {
      EXPECT_FALSE(n.ok()) << c->name;
    } else {
      ASSERT_TRUE(n.ok()) << c->name;
      EXPECT_EQ(*n, std::stoll(c->fields[2])) << c->name;
    }
  }
  EXPECT_EQ(Value::number(std::string("1e400")).toFloat64().error().message(),
            "json: cannot unmarshal number 1e400 into Go value of type float64");
  EXPECT_FALSE(Value("1").toInt64().ok());  // a string is no number
}

// A doc case holds a text and then either "err" with Go's error message or Go's output; canon puts
// the result into Go's map form first, so key order and repeated keys compare alike.
TEST(JsonRead, DocumentsLikeGo) {
  auto list = casesOf("doc");
  ASSERT_FALSE(list.empty());
  for (const Case* c : list) {
    auto v = json::parse(c->fields[0]);
    if (c->fields[1] == "err") {
      ASSERT_FALSE(v.ok()) << c->name;
      EXPECT_EQ(v.error().message(), c->fields[2]) << c->name;
      continue;
    }
    ASSERT_TRUE(v.ok()) << c->name << ": " << v.error().message();
    EXPECT_EQ(json::write(canon(*v)), c->fields[2]) << c->name;
  }
}

// parseFirst reads one value from the front of the text and reports in consumed how many bytes it
// took, which must equal fields[3].
TEST(JsonRead, StreamsLikeGo) {
  auto list = casesOf("first");
  ASSERT_FALSE(list.empty());
  for (const Case* c : list) {
    size_t consumed = 0;
    auto v = json::parseFirst(c->fields[0], &consumed);
    if (c->fields[1] == "err") {
      ASSERT_FALSE(v.ok()) << c->name;
      EXPECT_EQ(v.error().message(), c->fields[2]) << c->name;
      continue;
    }
    ASSERT_TRUE(v.ok()) << c->name << ": " << v.error().message();
    EXPECT_EQ(json::write(canon(*v)), c->fields[2]) << c->name;
    EXPECT_EQ(consumed, std::stoull(c->fields[3])) << c->name;
  }
}

// Error texts follow Go's wording; an empty text and one cut short give the same end-of-input
// message.
TEST(JsonRead, SyntaxErrorTexts) {
  struct Row {
    const char* name;
    std::string in;
    const char* want;
  } rows[] = {
      {"empty", "", "unexpected end of JSON input"},
      {"cut", "{\"a\":", "unexpected end of JSON input"},
      {"bad start", "x", "invalid character 'x' looking for beginning of value"},
      {"after value", "{} x", "invalid character 'x' after top-level value"},
      {"bom", "\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value"},
      {"nul after", std::string("{}\0", 3), "invalid character '\\x00' after top-level value"},
  };
  for (const auto& r : rows) {
    auto v = json::parse(r.in);
    ASSERT_FALSE(v.ok()) << r.name;
    EXPECT_EQ(v.error().message(), r.want) << r.name;
  }
}

// kMaxDepth nested arrays still read, while one level more fails with Go's depth message.
TEST(JsonRead, DepthLimit) {
  auto nest = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(json::parse(nest(json::kMaxDepth)).ok());
  auto deep = json::parse(nest(json::kMaxDepth + 1));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message(), "invalid character '[' exceeded max depth");
  std::string objs;
  // The loop runs kMaxDepth + 1 times, so the object form is also one level past the limit.
  for (int i = 0; i <= json::kMaxDepth; i++) objs += "{\"a\":";
  objs += "1" + std::string(json::kMaxDepth + 1, '}');
  EXPECT_FALSE(json::parse(objs).ok());
  // Far deeper than any stack would take recursively.
  EXPECT_FALSE(json::parse(std::string(1000000, '[')).ok());
}

// Runs `f` on a thread with a stack of `bytes`; false when no such thread
// could be made.
bool onSmallStack(size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t t;
  // A lambda without captures converts to the plain function pointer pthread_create takes; the
  // std::function travels as the void* argument.
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  // const_cast is there only to fit the void* parameter; run reads f through a const pointer
  // again.
  bool ok = pthread_create(&t, &attr, run, const_cast<std::function<void()>*>(&f)) == 0;
  pthread_attr_destroy(&attr);
  // Joining before returning keeps f, owned by the caller, alive for as long as the thread uses
  // it.
  if (ok) pthread_join(t, nullptr);
  return ok;
}

// Every walk of a document (read, copy, compare, Go's generic form, write,
// destruction) holds at the deepest nesting the reader takes, on the stack
// size the server's connection threads get.
TEST(JsonDeep, EveryWalkHoldsOnASmallStack) {
  struct Row {
    const char* name;
    std::string text;
  };
  // kMaxDepth objects, each holding the next under key a, with the number 1.50 at the bottom.
  std::string objects;
  for (int i = 0; i < json::kMaxDepth; i++) objects += "{\"a\":";
  objects += "1.50" + std::string(json::kMaxDepth, '}');
  // mixed alternates arrays and objects, two levels to a pair, kMaxDepth / 2 pairs deep.
  std::string mixed;
  for (int i = 0; i < json::kMaxDepth / 2; i++) mixed += "[{\"k\":";
  mixed += "1.50";
  for (int i = 0; i < json::kMaxDepth / 2; i++) mixed += "}]";
  const Row rows[] = {
      {"arrays", std::string(json::kMaxDepth, '[') + "1.50" + std::string(json::kMaxDepth, ']')},
      {"objects", objects},
      {"arrays and objects", mixed},
  };
  for (const Row& r : rows) {
    // Every step runs inside this lambda on a 256 KiB stack, so any walk that recursed once per
    // level would overflow there.
    bool ran = onSmallStack(256 * 1024, [&] {
      auto v = json::parse(r.text);
      // An ASSERT inside the lambda returns from the lambda only, ending the checks for that row.
      ASSERT_TRUE(v.ok()) << r.name << ": " << v.error().message();
      Value copy = *v;
      EXPECT_TRUE(copy == *v) << r.name;
      // write gives back the text byte for byte, so 1.50 keeps its literal.
      EXPECT_EQ(json::write(copy), r.text) << r.name;
      auto g = json::generic(copy);
      ASSERT_TRUE(g.ok()) << r.name;
      EXPECT_FALSE(*g == copy) << r.name;  // 1.50 is 1.5 there
      Value assigned;
      // Copy assignment, move assignment over a deep tree and the destruction of the old trees at
      // scope end each walk the full depth as well.
      assigned = *g;
      copy = std::move(assigned);
      // Copying the first child walks all levels but one again.
      Value inner = copy.isArray() ? copy.array()[0] : copy.object()[0].second;
      EXPECT_FALSE(inner.isNull()) << r.name;
    });
    ASSERT_TRUE(ran) << r.name;
  }
}

TEST(JsonRead, DocumentShape) {
  auto v = json::parse(R"({"a":1.50,"b":[true,null,"x"],"a":-0})");
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->object().size(), 3u);  // duplicates kept, in order
  EXPECT_EQ(v->object()[0].first, "a");
  EXPECT_EQ(v->object()[0].second.text(), "1.50");  // literal kept
  ASSERT_NE(v->find("a"), nullptr);
  EXPECT_EQ(v->find("a")->text(), "-0");  // the last one
  EXPECT_EQ(v->find("A"), nullptr);
  EXPECT_EQ(json::write(*v), R"({"a":1.50,"b":[true,null,"x"],"a":-0})");
  // Writing and reading again gives an equal Value, with repeated keys and literals kept.
  EXPECT_EQ(*v, *json::parse(json::write(*v)));
}

// The reader sizes containers from a pre-scan and takes a faster road for
// shallow texts: neither may change what a text reads as.
TEST(JsonRead, ShapesAcrossTheReadersRoads) {
  struct Row {
    const char* name;
    std::string in;
    size_t members;  // of the outer container
  } rows[] = {
      {"brackets and commas inside strings", R"({"a":"[,]","b":"{,}","c":["],[",","]})", 3},
      {"escaped quotes before brackets", R"(["\"]","\\",",\""])", 3},
      {"empty containers with white space", "[ [ ] , { } ,\n[\t]\r]", 3},
      {"empty outer object with white space", "{ \n }", 0},
  };
  for (const auto& r : rows) {
    auto v = json::parse(r.in);
    ASSERT_TRUE(v.ok()) << r.name << ": " << v.error().message();
    // The outer container's size shows that brackets, commas and escaped quotes inside strings
    // were not taken for structure by the pre-scan.
    EXPECT_EQ(v->isObject() ? v->object().size() : v->array().size(), r.members) << r.name;
    EXPECT_EQ(*v, *json::parse(json::write(*v))) << r.name;
  }
  // Nesting on both sides of the shallow road's limit reads the same way,
  // and an error deep down gives the same text at every depth.
  for (int depth : {1, 63, 64, 65, 66, 200}) {
    const std::string ok = std::string(depth, '[') + "\"x\"" + std::string(depth, ']');
    auto v = json::parse(ok);
    ASSERT_TRUE(v.ok()) << depth;
    // inner starts at the document's root and steps into the first element depth - 1 times,
    // landing on the innermost array.
    const Value* inner = &v->value();
    for (int i = 1; i < depth; i++) inner = &inner->array()[0];
    ASSERT_EQ(inner->array().size(), 1u) << depth;
    EXPECT_EQ(inner->array()[0].text(), "x") << depth;
    // bad has the same shape with a bare x where the string was; its error must not depend on
    // which road read it.
    const std::string bad = std::string(depth, '[') + "x" + std::string(depth, ']');
    auto e = json::parse(bad);
    ASSERT_FALSE(e.ok()) << depth;
    EXPECT_EQ(e.error().message(), "invalid character 'x' looking for beginning of value") << depth;
  }
}

// A string is checked for bytes above ASCII a block at a time: an invalid
// byte at any place of a string of any length still reads as U+FFFD, and
// valid UTF-8 anywhere as itself.
TEST(JsonRead, BytesAboveASCIIFoundAtEveryPlace) {
  // Lengths 1 to 40 and every offset, for both an invalid byte and a valid two-byte sequence, as
  // in the writer test above.
  for (size_t n = 1; n <= 40; ++n) {
    for (size_t at = 0; at < n; ++at) {
      SCOPED_TRACE(std::to_string(n) + "/" + std::to_string(at));
      std::string bad(n, 'a');
      bad[at] = '\xff';
      auto v = json::parse("\"" + bad + "\"");
      ASSERT_TRUE(v.ok());
      // The one invalid byte is replaced by the three bytes of U+FFFD.
      EXPECT_EQ(v->text(), std::string(bad).replace(at, 1, "\xef\xbf\xbd"));
      std::string good(n, 'a');
      good.replace(at, 1, "\xc3\xa9");
      v = json::parse("\"" + good + "\"");
      ASSERT_TRUE(v.ok());
      EXPECT_EQ(v->text(), good);
    }
  }
}

TEST(JsonRead, DocumentMemoryIsBoundedByItsText) {
  // A document costs its text and a few dozen bytes a value, in a handful
  // of blocks: many small values must cost neither an allocation each nor
  // a second copy of the text.
  std::string text = "{\"forms\":[";
  for (int i = 0; i < 200000; i++)
    text += i ? ",{\"action_etld1\":\"\"}" : "{\"action_etld1\":\"\"}";
  text += "]}";
  auto v = json::parse(text);
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->find("forms")->array().size(), 200000u);
  // Each element of this text is 20 bytes, so the bound of 8 bytes of arena for each byte of text
  // leaves about 160 bytes for each small object.
  EXPECT_LT(v->arenaBytes(), 8 * text.size());
  // Copies out of the document own their storage.
  Value copy = v->find("forms")->array()[7];
  // Replacing v drops the first document; writing copy afterwards shows that copy no longer
  // depends on it.
  v = json::parse("[]");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(json::write(copy), R"({"action_etld1":""})");
}

// Assigning to a Value one of its own children, by copy and by move, must read the child before
// the old contents are destroyed.
TEST(JsonRead, AssignFromOwnChild) {
  Value v = *json::parse(R"([[1,{"a":"x"}]])");
  v = v.array()[0];
  EXPECT_EQ(json::write(v), R"([1,{"a":"x"}])");
  v = std::move(v.array()[1]);
  EXPECT_EQ(json::write(v), R"({"a":"x"})");
  EXPECT_TRUE(v.array().empty());  // another kind: empty
  // text() of a value that is not a string is empty as well.
  EXPECT_EQ(v.text(), "");
}

// Each indent case is a document and the indented text Go writes for it.
TEST(JsonWrite, IndentLikeGo) {
  for (const Case* c : casesOf("indent")) {
    auto v = json::parse(c->fields[0]);
    ASSERT_TRUE(v.ok()) << c->name;
    EXPECT_EQ(json::writeIndent(*v), c->fields[1]) << c->name;
  }
}

// A strict case holds a text, Go's indented encoding of the record after decoding it, and Go's
// error message or empty when decoding succeeds.
TEST(JsonBind, StrictLikeGo) {
  auto list = casesOf("strict");
  ASSERT_GT(list.size(), 40u);
  for (const Case* c : list) {
    main::Rec r;
    auto res = json::decodeStrict(c->fields[0], r);
    const std::string& wantErr = c->fields[2];
    if (wantErr.empty()) {
      EXPECT_TRUE(res.ok()) << c->name << ": " << res.error().message();
    } else {
      ASSERT_FALSE(res.ok()) << c->name;
      EXPECT_EQ(res.error().message(), wantErr) << c->name;
    }
    // Decoding goes on after a type error, as Go's does: what decoded is
    // what a lenient reader keeps.
    if (!json::parse(c->fields[0]).ok()) continue;
    // What strict decoding left in r, even after an error, must encode as Go's record did.
    EXPECT_EQ(json::encodeIndent(r), c->fields[1]) << c->name;
    main::Rec l;
    // A lenient decode of the same parsed document must leave the record in the same state.
    json::decodeLenient(*json::parse(c->fields[0]), l);
    EXPECT_EQ(json::encodeIndent(l), c->fields[1]) << c->name;
  }
}

// A named record with an unnamed one inside, as gen.go's Named.
struct NamedInner {
  int64_t a = 0;
  std::vector<std::string> l;
  template <class V>
  void describe(V& v) {
    // name gives the record's type as it appears in error texts; here that is the text of an
    // unnamed struct type with its tags.
    v.name("struct { A int64 \"json:\\\"a\\\"\"; L []string \"json:\\\"l,omitempty\\\"\" }");
    v.field("a", a);
    v.field("l", l, json::omitEmpty);
  }
};
struct Named {
  int64_t value = 0;
  NamedInner in;
  template <class V>
  void describe(V& v) {
    v.name("main.Named");
    v.field("v", value);
    v.field("in", in);
  }
};

TEST(JsonBind, TypeErrorsNameRecordsAsGo) {
  auto list = casesOf("named");
  // Exactly six named cases are expected; fields[1] is Go's error text, or empty when decoding
  // succeeds.
  ASSERT_EQ(list.size(), 6u);
  for (const Case* c : list) {
    Named r;
    auto res = json::decodeStrict(c->fields[0], r);
    EXPECT_EQ(res.ok() ? "" : res.error().message(), c->fields[1]) << c->name;
  }
  // The empty l is left out under omitEmpty, so a zero Named encodes to v and in.a only.
  EXPECT_EQ(json::encode(Named{}), R"({"v":0,"in":{"a":0}})");
}

TEST(JsonBind, StrictRejectsSyntaxBeforeDecoding) {
  main::Rec r;
  auto res = json::decodeStrict(std::string(R"({"version":1,)"), r);
  ASSERT_FALSE(res.ok());
  // version keeps its default of 7, showing that a syntax error stops decoding before any field is
  // set.
  EXPECT_EQ(r.version, 7);
}

// Most field kinds come in a plain form and an omitEmpty twin (so, io, fo, lo, mo, po), and the
// key "<html>&" shows how keys are quoted, all compared against Go.
struct Enc {
  std::string s, so;
  int64_t i = 0, io = 0;
  bool b = false;
  double f = 0, fo = 0;
  std::optional<std::vector<std::string>> l, lo;
  std::optional<std::map<std::string, int64_t>> m;
  std::optional<std::map<std::string, std::string>> mo;
  std::optional<InnerG> p, po;
  InnerG in;
  uint8_t u8 = 0;
  std::string html;
  template <class V>
  void describe(V& v) {
    v.field("s", s);
    v.field("so", so, json::omitEmpty);
    v.field("i", i);
    v.field("io", io, json::omitEmpty);
    v.field("b", b, json::omitEmpty);
    v.field("f", f);
    v.field("fo", fo, json::omitEmpty);
    v.field("l", l);
    v.field("lo", lo, json::omitEmpty);
    v.field("m", m);
    v.field("mo", mo, json::omitEmpty);
    v.field("p", p);
    v.field("po", po, json::omitEmpty);
    v.field("in", in, json::omitEmpty);
    v.field("u8", u8);
    v.field("<html>&", html);
  }
};

// The three records are named after the encode cases they must match: zero, filled and
// empty_lists.
TEST(JsonBind, EncodeLikeGo) {
  std::map<std::string, Enc> recs;
  recs["zero"] = Enc{};
  Enc f;
  f.s = "s";
  f.so = "so";
  f.i = -1;
  f.io = 2;
  f.b = true;
  f.f = 1e21;
  f.fo = 1e-7;
  f.l = std::vector<std::string>{};
  f.lo = std::vector<std::string>{"a"};
  // The keys are given out of order; std::map holds them sorted bytewise, B before a before b.
  f.m = std::map<std::string, int64_t>{{"b", 1}, {"a", 2}, {"B", 3}};
  f.mo = std::map<std::string, std::string>{{"k", "<v>"}};
  f.p = InnerG{1, std::nullopt};
  f.po = InnerG{};
  f.u8 = 255;
  f.html = "\u2028";
  recs["filled"] = f;
  Enc e;
  e.l = std::vector<std::string>{};
  e.lo = std::vector<std::string>{};
  e.m = std::map<std::string, int64_t>{};
  e.mo = std::map<std::string, std::string>{};
  recs["empty_lists"] = e;
  auto list = casesOf("encode");
  ASSERT_EQ(list.size(), 3u);
  for (const Case* c : list) {
    // Every encode case needs a record of the same name.
    ASSERT_TRUE(recs.count(c->name)) << c->name;
    EXPECT_EQ(json::encode(recs[c->name]), c->fields[0]) << c->name;
    EXPECT_EQ(json::encodeIndent(recs[c->name]), c->fields[1]) << c->name;
    // Going through toValue and then write must give the compact text too.
    EXPECT_EQ(json::write(json::toValue(recs[c->name])), c->fields[0]) << c->name;
  }
}

TEST(JsonBind, EncodeReportsNonFinite) {
  Enc e;
  e.f = std::nan("");
  auto r = json::tryEncode(e);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "json: unsupported value: NaN");
  // encode still produces text, with null in place of the non-finite field, while tryEncode
  // reports the error.
  EXPECT_NE(json::encode(e).find("\"f\":null"), std::string::npos);
}

// extra is a raw Value, so whatever sits under that key is kept as it was read.
struct Doc {
  std::string name;
  Value extra;
  std::vector<std::string> tags;
  template <class V>
  void describe(V& v) {
    v.field("name", name);
    v.field("extra", extra);
    v.field("tags", tags);
  }
};

TEST(JsonBind, RawValuesAndLenientPartial) {
  Doc d;
  auto v = json::parse(R"({"extra":{"z":[1,2.0]},"name":7,"tags":["a",3,"c"]})");
  ASSERT_TRUE(v.ok());
  json::decodeLenient(*v, d);
  EXPECT_EQ(d.name, "");  // wrong type: skipped
  EXPECT_EQ(json::write(d.extra), R"({"z":[1,2.0]})");
  EXPECT_EQ(d.tags, (std::vector<std::string>{"a", "", "c"}));  // as Go leaves it
  auto err = json::decodeStrict(*v, d);
  ASSERT_FALSE(err.ok());
  // rfind starting at position 0 tests for a prefix: the message must begin with Go's struct-field
  // wording.
  EXPECT_EQ(err.error().message().rfind("json: cannot unmarshal number into Go struct field ", 0),
            0u);
}

TEST(JsonGeneric, NumbersAndMapsAsGoHoldsThem) {
  auto v = json::parse(R"({"b":1.0,"a":[1e2,12345678901234567890],"b":{"y":1,"x":0.000001}})");
  ASSERT_TRUE(v.ok());
  auto g = json::generic(*v);
  ASSERT_TRUE(g.ok());
  // The repeated b keeps its last value, keys sort, 1e2 becomes 100, and the 20-digit integer
  // becomes the nearest float64, written in Go's style.
  EXPECT_EQ(json::write(*g), R"({"a":[100,12345678901234567000],"b":{"x":0.000001,"y":1}})");
  // A number out of float64 range deep inside the document fails the whole conversion with Go's
  // message.
  auto big = json::generic(*json::parse(R"({"a":{"b":[1e400]}})"));
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(),
            "json: cannot unmarshal number 1e400 into Go value of type float64");
}

}  // namespace
