/*
 * Checks base::format, errorf and appendFormat against answers from Go's fmt package, stored as
 * named rows in the Go cases table under testdata/go. formatRows holds one lambda per row name.
 * MatchesGo reads the format and errorf rows, runs the lambda with the same name and compares its
 * output with the unquoted Go text. It then checks that every lambda had a Go row. Further tests
 * cover the cause kept by %w, argument types, appending, very large widths and the two log-escape
 * passes.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "go_cases.h"

namespace {

using base::Code;
using base::Duration;
using base::Error;
using base::format;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using namespace std::string_view_literals;

// Shared arguments for the special-float and error rows.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const Error kBoom("boom");

// Each row has the name, format and arguments of a row in testdata/go/gen.go.
const std::map<std::string, std::function<std::string()>>& formatRows() {
  using V = std::vector<std::string>;
  // Built once on the first call. The lambdas run only when MatchesGo reaches their row, so each
  // output is made fresh.
  static const std::map<std::string, std::function<std::string()>> rows = {
      {"s", [] { return format("%s|%v", "abc", "déf"); }},
      {"s_width", [] { return format("%6s|%-6s|%05s|%-4s|", "ab", "ab", "ab", "é"); }},
      {"s_prec",
       [] {
         // The 0xff escape is split from "ab" because a C++ hex escape takes every hex digit after
         // it. The multibyte texts and the stray byte test how precision counts.
         return format("%.8s|%.3s|%.2s|%.30s|%.0s|", "0123456789abc", "héllo wörld",
                       "\xff"
                       "ab",
                       "short", "x");
       }},
      {"d",
       [] {
         // The extremes of both 64-bit types, and a uint8_t that must print as the number 200
         // rather than as a character.
         return format("%d|%d|%d|%d", -42, std::numeric_limits<int64_t>::min(),
                       std::numeric_limits<uint64_t>::max(), uint8_t{200});
       }},
      {"d_width",
       [] { return format("%5d|%-5d|%06d|%+d|%+d|% d|%-06d|", 42, 42, -42, 5, -5, 5, 7); }},
      {"d_prec", [] { return format("%.3d|%8.3d|%.0d|%5.0d|%08.3d|", 7, 7, 0, 0, -7); }},
      {"x",
       [] {
         // Covers a negative value under %x, zero padding with and without the # prefix, and a
         // value with all 64 bits set.
         return format("%x|%X|%x|%08X|%08X|%#x|%#08x|%x", 255, 255, -255, uint32_t{0xdeadbeef},
                       0x1f, 31, 31, std::numeric_limits<uint64_t>::max());
       }},
      {"x_string",
       [] {
         return format("%x|% X|%# x|%.2x|%8x|%-8X|%x", "hi\xff", "abc", "ab", "abcdef", "ab", "ab",
                       "");
       }},
      {"o_b", [] { return format("%o|%b|%#o|%#b|%O", 8, 5, 8, 5, 8); }},
      {"c_q_U",
       [] {
         // The -1 under the last %c is not a valid rune.
         return format("%c|%c|%q|%q|%+q|%#q|%U|%#U|%c", 'A', 0x4E16, 'x', '\n', 0xE9, 0xE9, 0x1F600,
                       0x41, -1);
       }},
      {"bool", [] { return format("%v|%t|%5v|%-6t|", true, false, true, false); }},
      {"v_int", [] { return format("%v|%v|%+v|%v", 12345, -7, 5, int64_t{1} << 62); }},
      {"v_float",
       [] {
         return format("%v|%v|%v|%v|%v|%v|%v|%v|%v|%v|%v|%v", 0.0, -0.0, 1.0, 1.5, 0.1, 100.0,
                       123456.0, 1234567.0, 1e6, 1e20, 1e21, 1e100);
       }},
      {"v_float_small",
       [] {
         return format("%v|%v|%v|%v|%v|%v", 1e-4, 1e-5, 0.000123, 2.5e-7, 5e-324,
                       1.7976931348623157e308);
       }},
      {"v_float_misc",
       [] { return format("%v|%v|%v|%v|%v", 3.14159, 12345678.9, -0.5, 1.0 / 3, 2.0 / 3); }},
      {"v_float32", [] { return format("%v|%v|%v|%v", 0.1f, 16777216.0f, 1.5f, 1e-7f); }},
      {"v_float_special",
       [] {
         // NaN and the infinities under width, zero padding, sign flags and precision.
         return format("%v|%v|%v|%5v|%05v|%+v|%f|%.2f|% v|%+.1f", kNaN, kInf, -kInf, kInf, kNaN,
                       kNaN, kInf, -kInf, kNaN, kNaN);
       }},
      {"f2",
       [] {
         // 1.005, 2.675 and 0.995 lie just off a half in binary, while 0.125 and 0.375 are exact
         // halves. Rounding must therefore use the exact binary value and Go's rule for ties.
         return format("%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f", 1.005, 2.675, 0.125,
                       0.375, -1.5, 1e20, 123.456, 0.0, -0.0, 0.995);
       }},
      {"f3",
       [] { return format("%.3f|%.3f|%.3f|%.3f|%.3f", 1.0005, 0.0005, 2.5, 1234.5678, -0.0004); }},
      {"f_misc",
       [] {
         return format("%f|%8.2f|%-8.2f|%08.2f|%+.2f|% .2f|%.0f|%.0f|%.0f|%F", 3.14159265, -3.14159,
                       3.14159, -3.14159, 3.14159, 3.14159, 0.5, 1.5, 2.5, 1.0);
       }},
      {"f_large", [] { return format("%.1f|%.2f|%f", 1e300, 123456789012345678.0, 5e-324); }},
      {"e_g",
       [] {
         // Exponent and shortest forms, including precision 0 and zero values.
         return format("%e|%E|%.3e|%e|%g|%.3g|%G|%g|%.10g|%g|%.0e|%.0g", 123456.789, 0.000123,
                       1e-10, 0.0, 1e6, 123456.0, 1e-7, 100000.0, 1.0 / 3, 0.0001, 15.0, 0.0);
       }},
      {"list",
       [] {
         // Lists under element verbs, an empty list, nested lists, and a width that applies to
         // each element.
         return format("%v|%v|%q|%d|%3v|%v|%s|%x", V{"a", "b"}, V{}, V{"a b", "c\"d"},
                       std::vector<int>{1, -2}, std::vector<int>{1, 2},
                       std::vector<V>{{"a"}, {"b", "c"}}, V{"x"}, V{"ab", "c"});
       }},
      {"list_misc",
       [] {
         return format("%v|%v|%.2f|%v", std::vector<bool>{true, false},
                       std::vector<double>{1.5, 1e6}, std::vector<double>{1, 2.345},
                       std::vector<Duration>{seconds(1), milliseconds(1500)});
       }},
      {"map",
       [] {
         // Maps with text keys and with number keys; the last mixes upper and lower case keys and
         // holds lists as values.
         return format("%v|%v|%q|%v|%v", std::map<std::string, int>{{"b", 2}, {"a", 1}, {"c", 3}},
                       std::map<int, std::string>{{10, "x"}, {2, "y"}},
                       std::map<std::string, std::string>{{"k", "v w"}},
                       std::map<std::string, int>{},
                       std::map<std::string, V>{{"z", {"1", "2"}}, {"B", {}}});
       }},
      {"error",
       [] {
         // An error under string and hex verbs, with width and precision, is formatted as its
         // message text.
         return format("%v|%s|%q|%x|%10v|%-6s|%.2s", kBoom, kBoom, kBoom, kBoom, kBoom, kBoom,
                       kBoom);
       }},
      {"error_badverb", [] { return format("%d", kBoom); }},
      {"duration",
       [] {
         return format("%v|%s|%d|%q|%8v|%x|%.2v", Duration(minutes(5)),
                       Duration(microseconds(812500)), Duration(seconds(1)), Duration(hours(24)),
                       Duration(seconds(6)), Duration(seconds(1)), Duration(milliseconds(1500)));
       }},
      {"q",
       [] {
         // A string_view literal keeps the NUL byte, where a plain C string would end. Everything
         // after the NUL therefore reaches %q.
         return format(
             "%q",
             "hello\n\"world\"\\ \x00\x07\x7f\xff é \u00a0 \u200b \U0001F600 \U000E0001 \ufffd \t\r\v\f\b"sv);
       }},
      {"q_flags",
       [] {
         return format("%+q|%#q|%#q|%.3q|%8q|%-8q|%q", "é😀", "abc", "a`b", "abcdef", "ab", "ab",
                       "");
       }},
      {"q_invalid",
       [] { return format("%q|%q|%q", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80 \xe2\x82"); }},
      {"percent", [] { return format("100%% %d%%|%5%|%-%", 5); }},
      {"missing", [] { return format("%d %s|%v", 1); }},
      {"extra", [] { return format("%d", 1, "x", 2, 1.5, true); }},
      {"extra_only",
       [] {
         // There is no verb at all, so every argument is extra, across the list, map, duration and
         // error kinds.
         return format("abc", V{"a"}, std::map<std::string, int>{{"k", 1}}, Duration(seconds(1)),
                       kBoom);
       }},
      {"badverb",
       [] { return format("%d|%s|%d|%z|%s|%t|%d", "str", 5, true, 1.5, 1.5, 1, V{"a"}); }},
      {"badverb_flags", [] { return format("%5d|%!|%é", "ab", 1, 2); }},
      {"noverb", [] { return format("abc%"); }},
      {"noverb_flags", [] { return format("abc%-5"); }},
      {"star",
       [] {
         // Width and precision come from int arguments placed before the value. A width of -4
         // left-justifies.
         return format("%*d|%-*d|%.*f|%*d|%*s|%.*s", 5, 1, 5, 1, 2, 3.14159, -4, 7, 3, "é", 2,
                       "abc");
       }},
      {"star_bad", [] { return format("%*d|%.*d", "x", 1, 1.5, 2); }},
      {"sharp_v", [] { return format("%#v|%#v|%#v", "a\"b", 5, 255u); }},
      {"plain", [] { return format("no verbs here"); }},
      {"unicode_fmt", [] { return format("é%sü%dß", "x", 1); }},
      {"errorf_w", [] { return base::errorf("load %s: %w", "x", kBoom).message(); }},
      {"errorf_w_first", [] { return base::errorf("a %v b %w", 1, kBoom).message(); }},
      {"errorf_w_nonerror", [] { return base::errorf("bad %w", "str").message(); }},
  };
  return rows;
}

// Rows of the errorf kind join the format rows. Each row must hold a name and a quoted expected
// text.
TEST(Format, MatchesGo) {
  auto data = gocases::cases("format");
  auto errorf = gocases::cases("errorf");
  data.insert(data.end(), errorf.begin(), errorf.end());
  size_t seen = 0;
  for (const auto& row : data) {
    ASSERT_EQ(row.size(), 2u);
    auto it = formatRows().find(row[0]);
    // A Go row with no lambda stops the test here.
    ASSERT_NE(it, formatRows().end()) << "no C++ row for " << row[0];
    ++seen;
    EXPECT_EQ(it->second(), gocases::unquote(row[1])) << row[0];
  }
  // Counts matched Go rows. With distinct Go row names, this equals the map's size only when every
  // lambda had a Go row.
  EXPECT_EQ(seen, formatRows().size()) << "a C++ row has no Go answer";
}

// %w keeps the cause, and is() finds the cause's condition both through errorf and through a
// further wrap. The printed message is the same as with %v.
TEST(Format, ErrorfKeepsTheWrappedCause) {
  const Error cause("disk full", Code::kPermissionDenied);
  Error e = base::errorf("save %q: %w", "a.json", cause);
  EXPECT_EQ(e.message(), "save \"a.json\": disk full");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "disk full");
  EXPECT_TRUE(e.is(Code::kPermissionDenied));
  Error outer = Error::wrap("startup", e);
  EXPECT_EQ(outer.message(), "startup: save \"a.json\": disk full");
  EXPECT_TRUE(outer.is(Code::kPermissionDenied));
  EXPECT_FALSE(outer.is(Code::kNotFound));
  // Without %w the error is only printed.
  Error plain = base::errorf("save: %v", cause);
  EXPECT_EQ(plain.message(), "save: disk full");
  EXPECT_EQ(plain.cause(), nullptr);
  EXPECT_FALSE(plain.is(Code::kPermissionDenied));
}

// Plain format keeps no cause, so %w only prints the error's message.
TEST(Format, PercentWInFormatPrintsTheMessage) {
  EXPECT_EQ(format("load: %w", kBoom), "load: boom");
}

// A char and an unsigned char print as numbers under %v, here 97 for 'a'. Chrono durations print
// in Go's duration form.
TEST(Format, ArgumentKinds) {
  char buf[] = "mutable";
  std::string str = "std";
  std::string_view view = "view";
  EXPECT_EQ(format("%s %s %s %s", buf, str, view, "lit"), "mutable std view lit");
  EXPECT_EQ(format("%v %v", std::chrono::seconds(5),
                   std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250)}),
            "5s [250ms]");
  EXPECT_EQ(format("%v %v %v", 'a', static_cast<unsigned char>(200), int16_t{-3}), "97 200 -3");
  EXPECT_EQ(format("%v|%v", std::vector<Error>{kBoom, Error("bust")},
                   std::map<std::string, int64_t>{{"w", -1}}),
            "[boom bust]|map[w:-1]");
}

TEST(Format, AppendFormatAddsToTheBuffer) {
  std::string out = "pre ";
  base::appendFormat(out, "%d-%s", 7, "x");
  EXPECT_EQ(out, "pre 7-x");
}

// 1.0 with 600 decimals is "1." plus 600 zeros, 602 bytes. With zero padding the sign comes first,
// then 298 zeros and the digit, 300 bytes in all.
TEST(Format, LongPrecisionAndWidth) {
  EXPECT_EQ(format("%.600f", 1.0).size(), 602u);
  EXPECT_EQ(format("%300d", 1).size(), 300u);
  EXPECT_EQ(format("%0300d", -1), "-" + std::string(298, '0') + "1");
}

}  // namespace

// The escape pass reads printable ASCII eight bytes at a time: a byte to
// escape, or a character outside ASCII, is found wherever it stands in a
// word, and only the text after `from` is touched.
TEST(EscapeLogText, FindsEveryByteWhereverItStands) {
  struct Row {
    const char* name;
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"line feed", "\n", "\\n"},
      {"unit separator", "\x1f", "\\x1f"},
      {"DEL", "\x7f", "\\x7f"},
      {"space and tilde kept", " ~", " ~"},
      {"two-byte character kept", "\xc3\xa9", "\xc3\xa9"},
      {"four-byte character kept", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"cut-off character", "\xe2\x82", "\\xe2\\x82"},
      {"stray continuation byte", "\x80", "\\x80"},
      {"NEL", "\xc2\x85", "\\u0085"},
      {"CSI", "\xc2\x9b", "\\u009b"},
      {"line separator", "\xe2\x80\xa8", "\\u2028"},
      {"paragraph separator", "\xe2\x80\xa9", "\\u2029"},
      {"no-break space kept", "\xc2\xa0", "\xc2\xa0"},
  };
  for (const Row& r : rows) {
    // Each row is tried at 24 offsets, so its bytes fall at every place within three 8-byte words.
    // The 17 trailing bytes keep further words after it.
    for (size_t at = 0; at < 24; ++at) {
      // The line feed in "keep\n" lies before from=5 and must stay raw, while any line feed in the
      // row is escaped.
      std::string text = "keep\n" + std::string(at, 'a') + r.in + std::string(17, 'b');
      base::escapeLogText(text, 5);
      EXPECT_EQ(text, "keep\n" + std::string(at, 'a') + r.out + std::string(17, 'b'))
          << r.name << " at " << at;
    }
  }
}

// A JSON text in a log line: the runes the line escape writes as \\u escapes
// become JSON escapes of the same value; the rest is kept byte for byte.
TEST(EscapeLogJSONText, WritesC1AndSeparatorsAsJSONEscapes) {
  // The first six bytes, "keep" and a NEL, lie before from=6 and stay raw. Inside the JSON, the
  // NEL, the CSI and the line separator become JSON escapes. The no-break space, a three-byte
  // character and the cut-off 0xc2 byte before the closing quote are kept.
  std::string text =
      "keep\xc2\x85{\"a\":\"x\xc2\x85y\xc2\x9b\xe2\x80\xa8\xc2\xa0\xe2\x82\xac\xc2\"}";
  base::escapeLogJSONText(text, 6);
  EXPECT_EQ(text, "keep\xc2\x85{\"a\":\"x\\u0085y\\u009b\\u2028\xc2\xa0\xe2\x82\xac\xc2\"}");
  // A valid two-byte character is left as it is, even when the pass starts at offset 0.
  std::string plain = "{\"a\":\"\xc3\xa9\"}";
  base::escapeLogJSONText(plain, 0);
  EXPECT_EQ(plain, "{\"a\":\"\xc3\xa9\"}");
}
