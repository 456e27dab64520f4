// Prints the Go runtime's answers for the base library's table tests.
//
//	cd testdata/go && go run gen.go
//
// writes cases.txt (formatting, quoting, strings, durations and wrapping
// math; times have their own table, time/gen.go) and runes.txt (per-rune
// case mapping, folding, printable and assigned ranges). Every string field
// is written as Go's %q.
package main

import (
	"bufio"
	"errors"
	"fmt"
	"math"
	"os"
	"runtime"
	"strconv"
	"strings"
	"time"
	"unicode"
	"unicode/utf8"
)

var out *bufio.Writer

func line(fields ...string) {
	out.WriteString(strings.Join(fields, "\t"))
	out.WriteByte('\n')
}

func q(s string) string { return strconv.Quote(s) }

// The formatting cases; tests/base/format_test.cpp has a row of the same
// name with the same format and arguments.
func formatCases() {
	c := func(name, format string, args ...interface{}) {
		line("format", name, q(fmt.Sprintf(format, args...)))
	}
	nan, inf := math.NaN(), math.Inf(1)
	c("s", "%s|%v", "abc", "déf")
	c("s_width", "%6s|%-6s|%05s|%-4s|", "ab", "ab", "ab", "é")
	c("s_prec", "%.8s|%.3s|%.2s|%.30s|%.0s|", "0123456789abc", "héllo wörld", "\xffab", "short", "x")
	c("d", "%d|%d|%d|%d", -42, int64(math.MinInt64), uint64(math.MaxUint64), uint8(200))
	c("d_width", "%5d|%-5d|%06d|%+d|%+d|% d|%-06d|", 42, 42, -42, 5, -5, 5, 7)
	c("d_prec", "%.3d|%8.3d|%.0d|%5.0d|%08.3d|", 7, 7, 0, 0, -7)
	c("x", "%x|%X|%x|%08X|%08X|%#x|%#08x|%x", 255, 255, -255, uint32(0xdeadbeef), 0x1f, 31, 31, uint64(math.MaxUint64))
	c("x_string", "%x|% X|%# x|%.2x|%8x|%-8X|%x", "hi\xff", "abc", "ab", "abcdef", "ab", "ab", "")
	c("o_b", "%o|%b|%#o|%#b|%O", 8, 5, 8, 5, 8)
	c("c_q_U", "%c|%c|%q|%q|%+q|%#q|%U|%#U|%c", 'A', 0x4E16, 'x', '\n', 'é', 'é', 0x1F600, 0x41, -1)
	c("bool", "%v|%t|%5v|%-6t|", true, false, true, false)
	c("v_int", "%v|%v|%+v|%v", 12345, -7, 5, int64(1)<<62)
	c("v_float", "%v|%v|%v|%v|%v|%v|%v|%v|%v|%v|%v|%v",
		0.0, math.Copysign(0, -1), 1.0, 1.5, 0.1, 100.0, 123456.0, 1234567.0, 1e6, 1e20, 1e21, 1e100)
	c("v_float_small", "%v|%v|%v|%v|%v|%v", 1e-4, 1e-5, 0.000123, 2.5e-7, 5e-324, 1.7976931348623157e308)
	c("v_float_misc", "%v|%v|%v|%v|%v", 3.14159, 12345678.9, -0.5, 1.0/3, 2.0/3)
	c("v_float32", "%v|%v|%v|%v", float32(0.1), float32(16777216), float32(1.5), float32(1e-7))
	c("v_float_special", "%v|%v|%v|%5v|%05v|%+v|%f|%.2f|% v|%+.1f", nan, inf, -inf, inf, nan, nan, inf, -inf, nan, nan)
	c("f2", "%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f",
		1.005, 2.675, 0.125, 0.375, -1.5, 1e20, 123.456, 0.0, math.Copysign(0, -1), 0.995)
	c("f3", "%.3f|%.3f|%.3f|%.3f|%.3f", 1.0005, 0.0005, 2.5, 1234.5678, -0.0004)
	c("f_misc", "%f|%8.2f|%-8.2f|%08.2f|%+.2f|% .2f|%.0f|%.0f|%.0f|%F", 3.14159265, -3.14159, 3.14159, -3.14159, 3.14159, 3.14159, 0.5, 1.5, 2.5, 1.0)
	c("f_large", "%.1f|%.2f|%f", 1e300, 123456789012345678.0, 5e-324)
	c("e_g", "%e|%E|%.3e|%e|%g|%.3g|%G|%g|%.10g|%g|%.0e|%.0g", 123456.789, 0.000123, 1e-10, 0.0, 1e6, 123456.0, 1e-7, 100000.0, 1.0/3, 0.0001, 15.0, 0.0)
	c("list", "%v|%v|%q|%d|%3v|%v|%s|%x", []string{"a", "b"}, []string{}, []string{"a b", "c\"d"}, []int{1, -2}, []int{1, 2},
		[][]string{{"a"}, {"b", "c"}}, []string{"x"}, []string{"ab", "c"})
	c("list_misc", "%v|%v|%.2f|%v", []bool{true, false}, []float64{1.5, 1e6}, []float64{1, 2.345}, []time.Duration{time.Second, 1500 * time.Millisecond})
	c("map", "%v|%v|%q|%v|%v", map[string]int{"b": 2, "a": 1, "c": 3}, map[int]string{10: "x", 2: "y"},
		map[string]string{"k": "v w"}, map[string]int{}, map[string][]string{"z": {"1", "2"}, "B": {}})
	boom := errors.New("boom")
	c("error", "%v|%s|%q|%x|%10v|%-6s|%.2s", boom, boom, boom, boom, boom, boom, boom)
	c("error_badverb", "%d", boom)
	c("duration", "%v|%s|%d|%q|%8v|%x|%.2v", 5*time.Minute, 812500*time.Microsecond, time.Second, 24*time.Hour, 6*time.Second, time.Second, 1500*time.Millisecond)
	c("q", "%q", "hello\n\"world\"\\ \x00\x07\x7f\xff é \u00a0 \u200b \U0001F600 \U000E0001 \ufffd \t\r\v\f\b")
	c("q_flags", "%+q|%#q|%#q|%.3q|%8q|%-8q|%q", "é😀", "abc", "a`b", "abcdef", "ab", "ab", "")
	c("q_invalid", "%q|%q|%q", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80 \xe2\x82")
	c("percent", "100%% %d%%|%5%|%-%", 5)
	c("missing", "%d %s|%v", 1)
	c("extra", "%d", 1, "x", 2, 1.5, true)
	c("extra_only", "abc", []string{"a"}, map[string]int{"k": 1}, time.Second, boom)
	c("badverb", "%d|%s|%d|%z|%s|%t|%d", "str", 5, true, 1.5, 1.5, 1, []string{"a"})
	c("badverb_flags", "%5d|%!|%é", "ab", 1, 2)
	c("noverb", "abc%")
	c("noverb_flags", "abc%-5")
	c("star", "%*d|%-*d|%.*f|%*d|%*s|%.*s", 5, 1, 5, 1, 2, 3.14159, -4, 7, 3, "é", 2, "abc")
	c("star_bad", "%*d|%.*d", "x", 1, 1.5, 2)
	c("sharp_v", "%#v|%#v|%#v", "a\"b", 5, uint(255))
	c("plain", "no verbs here")
	c("unicode_fmt", "é%sü%dß", "x", 1)
	line("errorf", "errorf_w", q(fmt.Errorf("load %s: %w", "x", boom).Error()))
	line("errorf", "errorf_w_first", q(fmt.Errorf("a %v b %w", 1, boom).Error()))
	line("errorf", "errorf_w_nonerror", q(fmt.Errorf("bad %w", "str").Error()))
}

func quoteCases() {
	for _, s := range []string{
		"", "plain", "tab\there", "quote\"back\\slash", "nul\x00bell\x07del\x7f", "\xff\xfe",
		"é日本\U0001F600", "\u00a0\u2028\u200b\ufeff\u00ad", "\U000E0001\U0010FFFF\uFFFE",
		"\xed\xa0\x80\xed\xbf\xbf", "\xc0\x80\xe0\x80\x80\xf0\x80\x80\x80", "\xf4\x8f\xbf\xbf\xf5\x80",
		"trunc\xe2\x82", "\u0378\u0530\U0001F000", "\u0085\u061c\u2066", "\ufffd",
	} {
		line("quote", q(s), q(strconv.Quote(s)))
	}
}

// Shortest float formatting and float32 parsing: "ftoa" bits(hex) fmt
// bitSize text, "atof32" input ok bits(hex of the float32).
func strconvCases() {
	floats := []float64{0, math.Copysign(0, -1), 1, -1, 0.1, 1.0 / 3, 2.5e-7, 1e-6, 1e-7, 123456, 1234567,
		1e20, 1e21, 1e100, 5e-324, math.MaxFloat64, math.SmallestNonzeroFloat32, math.MaxFloat32, 100, 0.0001,
		0.00001, 3.4028235e38, 16777216, 1.5e-45, math.NaN(), math.Inf(1), math.Inf(-1), 299792458, 6.02214076e23}
	for _, f := range floats {
		for _, fmtc := range []byte{'e', 'E', 'f', 'g', 'G'} {
			for _, bits := range []int{64, 32} {
				line("ftoa", fmt.Sprintf("%x", math.Float64bits(f)), string(fmtc), fmt.Sprint(bits),
					q(strconv.FormatFloat(f, fmtc, -1, bits)))
			}
		}
	}
	for _, s := range []string{"0", "-0", "1.5", "0.1", "3.4028235e38", "3.4028236e38", "1e39", "1e-46", "1e-45",
		"1.4e-45", "16777217", "0x1p-149", "0x1.fffffep127", "0x1p128", "1_000.5", "inf", "-Infinity", "NaN",
		"1e", "", "+.5e+1", "7.038531e-26"} {
		f, err := strconv.ParseFloat(s, 32)
		line("atof32", q(s), fmt.Sprint(err == nil), fmt.Sprintf("%x", math.Float32bits(float32(f))))
	}
}

func stringCases() {
	for _, s := range []string{
		"", "HeLLo World 123", "already lower", "ÀÉÎÕÜ àéîõü", "İSTANBUL ıi", "ΣΑΣ σας",
		"A\xffB", "\xed\xa0\x80", "abc\x80", "ǅ ǆ Ǆ", "ß ẞ ﬀ ſ", "\u212a \u2126 Å", "Ǉǈǉ",
		"ꭰꮿ ᏸᏽ", "\u0345\u03c2\u1fbe", "𐐀𐐨 𞤀𞤢", "ＡＢＣａｂｃ", "\u1e9e\u00df", "\u0130\u0131",
	} {
		line("lower", q(s), q(strings.ToLower(s)))
		line("upper", q(s), q(strings.ToUpper(s)))
	}
	for _, s := range []string{
		"", "   ", " \t a b \n", "\u00a0x\u3000", "\u0085x\u2028", "\u200bx\u200b", "\xffx \xff",
		"\u180e x \u180e", "\u2000\u200a\u202f\u205fx\u1680", "\v\fx\r", " \xe2\x80 ", "x",
	} {
		line("trim", q(s), q(strings.TrimSpace(s)))
		var parts []string
		for _, f := range strings.Fields(s) {
			parts = append(parts, q(f))
		}
		line("fields", q(s), strings.Join(parts, " "))
	}
	for _, s := range []string{"a b\tc\n", "a\u00a0b\u2003c", "\xff \xfe", "a\u200bb", "  lead trail  ", "one"} {
		var parts []string
		for _, f := range strings.Fields(s) {
			parts = append(parts, q(f))
		}
		line("fields", q(s), strings.Join(parts, " "))
	}
	pairs := [][2]string{
		{"Go", "GO"}, {"go", "goo"}, {"σ", "Σ"}, {"ς", "Σ"}, {"ς", "σ"}, {"K", "\u212a"}, {"k", "\u212a"},
		{"s", "ſ"}, {"S", "ſ"}, {"ß", "ẞ"}, {"ß", "ss"}, {"i", "İ"}, {"ı", "I"}, {"\xff", "\xfe"},
		{"\xff", "\ufffd"}, {"", ""}, {"", "a"}, {"ǅ", "ǆ"}, {"Ǆ", "ǅ"}, {"ÅNGSTRÖM", "\u212bngström"},
		{"a\xffb", "A\xffB"}, {"ꭰ", "Ꭰ"}, {"ᏸ", "Ᏸ"}, {"\u0345", "\u03b9"}, {"\u1fbe", "\u0399"}, {"@", "`"}, {"[", "{"},
	}
	for _, p := range pairs {
		line("fold", q(p[0]), q(p[1]), strconv.FormatBool(strings.EqualFold(p[0], p[1])))
	}
	for _, s := range []string{"", "abc", "é", "\xff\xfe", "日本語", "\xe2\x82", "a\U0001F600b"} {
		line("runes", q(s), strconv.Itoa(len([]rune(s))), strconv.FormatBool(isValid(s)), q(toValidUTF8Each(s)))
	}
}

func durationCases() {
	for _, d := range []time.Duration{
		0, 1, 999, 1000, 1001, 1500, 999999, 1000000, 1500000, 812500000, 100 * time.Millisecond,
		time.Second, 1500 * time.Millisecond, 59999 * time.Millisecond, 61 * time.Second,
		5 * time.Minute, 3601 * time.Second, 24 * time.Hour, -1500 * time.Millisecond, -1,
		time.Hour + 2*time.Minute + 3*time.Second + 4005006, math.MaxInt64, math.MinInt64, 6 * time.Second,
	} {
		line("duration", strconv.FormatInt(int64(d), 10), q(d.String()))
	}
}

func wrapCases() {
	vals := [][2]int64{{math.MaxInt64, 1}, {math.MinInt64, 1}, {math.MaxInt64, 2}, {math.MinInt64, -1}, {3, 4},
		{-5, 7}, {math.MaxInt64, math.MaxInt64}, {math.MinInt64, math.MinInt64}, {1 << 32, 1 << 32}}
	for _, v := range vals {
		a, b := v[0], v[1]
		line("wrap", strconv.FormatInt(a, 10), strconv.FormatInt(b, 10),
			strconv.FormatInt(a+b, 10), strconv.FormatInt(a-b, 10), strconv.FormatInt(a*b, 10), strconv.FormatInt(-a, 10))
	}
}

func isValid(s string) bool {
	for i, r := range s {
		if r == unicode.ReplacementChar && !strings.HasPrefix(s[i:], "\ufffd") {
			return false
		}
	}
	return true
}

// ranges writes "kind start end stride delta" runs for f over all runes
// (f returns the delta, 0 meaning none).
func ranges(w *bufio.Writer, kind string, f func(r rune) int) {
	var start, last rune = -1, -1
	var stride, delta int
	flush := func() {
		if start >= 0 {
			fmt.Fprintf(w, "%s %x %x %d %d\n", kind, start, last, stride, delta)
		}
		start = -1
	}
	for r := rune(0); r <= unicode.MaxRune; r++ {
		d := f(r)
		if d == 0 {
			continue
		}
		if start >= 0 && d == delta && (stride == 0 || int(r-last) == stride) && int(r-last) <= 2 {
			stride = int(r - last)
			last = r
			continue
		}
		flush()
		start, last, stride, delta = r, r, 0, d
	}
	flush()
}

func b2i(b bool) int {
	if b {
		return 1
	}
	return 0
}

func runeTables() {
	f, err := os.Create("runes.txt")
	if err != nil {
		panic(err)
	}
	w := bufio.NewWriter(f)
	fmt.Fprintf(w, "# Go %s, Unicode %s: kind start end stride delta (hex runes)\n", strings.TrimPrefix(runtimeVersion(), "go"), unicode.Version)
	ranges(w, "assigned", func(r rune) int {
		return b2i(unicode.In(r, unicode.L, unicode.M, unicode.N, unicode.P, unicode.S, unicode.Z, unicode.C))
	})
	ranges(w, "print", func(r rune) int { return b2i(strconv.IsPrint(r)) })
	ranges(w, "space", func(r rune) int { return b2i(unicode.IsSpace(r)) })
	ranges(w, "lower", func(r rune) int { return int(unicode.ToLower(r) - r) })
	ranges(w, "upper", func(r rune) int { return int(unicode.ToUpper(r) - r) })
	ranges(w, "fold", func(r rune) int { return int(unicode.SimpleFold(r) - r) })
	w.Flush()
	f.Close()
}

// assignedTable writes src/base/unicode_assigned.inc: the ranges of runes
// that Go's Unicode tables assign, which the C++ case mapping and
// printability keep to (the C library of the build may know a later
// Unicode version).
func assignedTable() {
	f, err := os.Create("../../src/base/unicode_assigned.inc")
	if err != nil {
		panic(err)
	}
	w := bufio.NewWriter(f)
	fmt.Fprintf(w, "// Generated by testdata/go/gen.go from Go %s's Unicode %s tables: the\n", strings.TrimPrefix(runtimeVersion(), "go"), unicode.Version)
	fmt.Fprintf(w, "// ranges of assigned runes (first, last), ascending. Do not edit.\n")
	start := rune(-1)
	for r := rune(0); r <= unicode.MaxRune+1; r++ {
		in := r <= unicode.MaxRune && unicode.In(r, unicode.L, unicode.M, unicode.N, unicode.P, unicode.S, unicode.Z, unicode.C)
		if in && start < 0 {
			start = r
		}
		if !in && start >= 0 {
			fmt.Fprintf(w, "{0x%X, 0x%X},\n", start, r-1)
			start = -1
		}
	}
	w.Flush()
	f.Close()
}

func main() {
	f, err := os.Create("cases.txt")
	if err != nil {
		panic(err)
	}
	out = bufio.NewWriter(f)
	line("#", "Go "+strings.TrimPrefix(runtimeVersion(), "go")+": kind and fields, strings as Go's %q, tab separated")
	formatCases()
	quoteCases()
	strconvCases()
	stringCases()
	durationCases()
	wrapCases()
	out.Flush()
	f.Close()
	runeTables()
	assignedTable()
}

func runtimeVersion() string { return runtime.Version() }

// Each invalid byte becomes U+FFFD (strings.ToValidUTF8 would merge runs).
func toValidUTF8Each(s string) string {
	out := make([]rune, 0, len(s))
	for len(s) > 0 {
		r, w := utf8.DecodeRuneInString(s)
		out = append(out, r)
		s = s[w:]
	}
	return string(out)
}
