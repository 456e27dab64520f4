// Prints the expected bytes of Go's encoding/json for the C++ JSON tests.
//
// Each line: kind, name and fields, separated by tabs; every byte string is
// written in hexadecimal. Run: go run gen.go > cases.txt
package main

import (
	"bytes"
	"encoding/hex"
	"encoding/json"
	"fmt"
	"math"
	"math/rand"
	"strconv"
)

func h(s string) string { return hex.EncodeToString([]byte(s)) }

func line(kind, name string, fields ...string) {
	fmt.Print(kind, "\t", name)
	for _, f := range fields {
		fmt.Print("\t", h(f))
	}
	fmt.Println()
}

// canon: the document decoded with numbers kept as text, written back
// (keys sorted, the last of repeated keys kept).
func canon(v interface{}) string {
	b, err := json.Marshal(v)
	if err != nil {
		panic(err)
	}
	return string(b)
}

func doc(name, in string) {
	d := json.NewDecoder(bytes.NewReader([]byte(in)))
	d.UseNumber()
	var v interface{}
	err := d.Decode(&v)
	if err == nil {
		// Unmarshal semantics: only white space may follow.
		if !json.Valid([]byte(in)) {
			var x interface{}
			err = json.Unmarshal([]byte(in), &x)
		}
	} else {
		var x interface{}
		err = json.Unmarshal([]byte(in), &x)
	}
	if err != nil {
		line("doc", name, in, "err", err.Error())
		return
	}
	line("doc", name, in, "ok", canon(v))
}

func first(name, in string) {
	d := json.NewDecoder(bytes.NewReader([]byte(in)))
	d.UseNumber()
	var v interface{}
	if err := d.Decode(&v); err != nil {
		line("first", name, in, "err", err.Error())
		return
	}
	line("first", name, in, "ok", canon(v), strconv.FormatInt(d.InputOffset(), 10))
}

type Inner struct {
	A int64    `json:"a"`
	B []string `json:"b"`
}

type Rec struct {
	Version int64               `json:"version"`
	Flag    bool                `json:"flag"`
	On      bool                `json:"on"`
	Name    string              `json:"name"`
	Ratio   float64             `json:"ratio"`
	Small   int8                `json:"small"`
	U       uint32              `json:"u"`
	List    []string            `json:"list"`
	Nums    []int64             `json:"nums"`
	M       map[string]int64    `json:"m"`
	ML      map[string][]string `json:"ml"`
	In      Inner               `json:"inner"`
	Ptr     *Inner              `json:"ptr"`
	Items   []Inner             `json:"items"`
	Kelvin  int64               `json:"kind"`
	Opt     *string             `json:"opt,omitempty"`
}

func defaults() Rec {
	return Rec{
		Version: 7, On: true,
		List:  []string{"d1", "d2"},
		M:     map[string]int64{"keep": 1},
		Items: []Inner{{A: 5, B: []string{"q"}}},
	}
}

func strict(name, in string) {
	r := defaults()
	err := json.Unmarshal([]byte(in), &r)
	out, _ := json.MarshalIndent(r, "", "  ")
	e := ""
	if err != nil {
		e = err.Error()
	}
	line("strict", name, in, string(out), e)
}

// A record with an unnamed nested one, as the policy file's records are:
// type errors name the outer one by its package and name, the inner one by
// its struct type text.
type Named struct {
	V  int64 `json:"v"`
	In struct {
		A int64    `json:"a"`
		L []string `json:"l,omitempty"`
	} `json:"in"`
}

func named(name, in string) {
	var r Named
	err := json.Unmarshal([]byte(in), &r)
	e := ""
	if err != nil {
		e = err.Error()
	}
	line("named", name, in, e)
}

type Enc struct {
	S    string            `json:"s"`
	SO   string            `json:"so,omitempty"`
	I    int64             `json:"i"`
	IO   int64             `json:"io,omitempty"`
	B    bool              `json:"b,omitempty"`
	F    float64           `json:"f"`
	FO   float64           `json:"fo,omitempty"`
	L    []string          `json:"l"`
	LO   []string          `json:"lo,omitempty"`
	M    map[string]int64  `json:"m"`
	MO   map[string]string `json:"mo,omitempty"`
	P    *Inner            `json:"p"`
	PO   *Inner            `json:"po,omitempty"`
	In   Inner             `json:"in,omitempty"`
	U8   uint8             `json:"u8"`
	Html string            `json:"<html>&"`
}

func main() {
	// String escaping.
	strs := map[string]string{
		"plain":      "hello",
		"html":       "<a href=\"x\">&amp;</a>",
		"controls":   "\x00\x01\x07\b\t\n\v\f\r\x1b\x1f",
		"quote":      "\"\\/",
		"del":        "\x7f",
		"separators": "a\u2028b\u2029c\u2027",
		"invalid":    "a\xffb\xc3(\xe2\x82\xed\xa0\x80\xf0\x9f\x98",
		"overlong":   "\xc0\xaf\xe0\x80\xaf",
		"emoji":      "😀é中",
		"fffd":       "\ufffd",
		"empty":      "",
	}
	for _, k := range []string{"plain", "html", "controls", "quote", "del", "separators", "invalid", "overlong", "emoji", "fffd", "empty"} {
		b, _ := json.Marshal(strs[k])
		line("quote", k, strs[k], string(b))
	}

	// Floats.
	fl := []float64{0, math.Copysign(0, -1), 1, 3, -3, 0.1, 0.2 + 0.1, 1e-6, 9.99e-7, 1e-7, 1.5e-7, 1e20, 1e21, 1.5e21,
		123456789e13, 5e-324, math.MaxFloat64, math.SmallestNonzeroFloat64, 1e100, 1e-100, 2.5, 100, 1234567.125,
		0.000001, 0.0000012345, 999999999999999999999.0, 1 << 53, 1<<53 + 2, 12345678901234567890}
	rnd := rand.New(rand.NewSource(7))
	for i := 0; i < 1200; i++ {
		var f float64
		switch i % 3 {
		case 0:
			f = math.Float64frombits(rnd.Uint64())
		case 1:
			f = rnd.NormFloat64() * math.Pow(10, float64(rnd.Intn(50)-25))
		default:
			f = float64(rnd.Int63n(1000000)) / math.Pow(10, float64(rnd.Intn(12)))
		}
		if math.IsNaN(f) || math.IsInf(f, 0) {
			continue
		}
		fl = append(fl, f)
	}
	for i, f := range fl {
		b, _ := json.Marshal(f)
		line("float", strconv.Itoa(i), strconv.FormatUint(math.Float64bits(f), 16), string(b))
	}

	// Number conversions (ParseFloat / ParseInt as the decoder uses them).
	nums := []string{"0", "-0", "1", "1.5", "1e2", "1E+2", "1e-2", "30.0", "9223372036854775807", "9223372036854775808",
		"-9223372036854775808", "-9223372036854775809", "1e400", "-1e400", "1e-400", "-1e-400", "1.7976931348623157e308",
		"1.7976931348623158e308", "1.7976931348623159e308", "4.9e-324", "2.4e-324", "2.5e-324", "0.1", "123456789012345678901234567890",
		"0.000000000000000000000000000000000000000000001e+400", "100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
		"2.2250738585072011e-308", "2.2250738585072012e-308", "1e23", "8.41e21", "5e-7"}
	for _, s := range nums {
		f, ferr := strconv.ParseFloat(s, 64)
		fs := "err"
		if ferr == nil {
			fs = strconv.FormatUint(math.Float64bits(f), 16)
		}
		n, ierr := strconv.ParseInt(s, 10, 64)
		is := "err"
		if ierr == nil {
			is = strconv.FormatInt(n, 10)
		}
		line("number", s, s, fs, is)
	}

	// Documents (Unmarshal) and streams (Decoder.Decode).
	docs := [][2]string{
		{"empty", ""}, {"space", "  \n\t"}, {"null", "null"}, {"true", " true "}, {"num", "-12.5e+3"},
		{"object", `{"b":1,"a":[true,false,null],"c":{"d":"e"}}`}, {"dup", `{"a":1,"a":2}`},
		{"bom", "\xef\xbb\xbf{}"}, {"trailing", `{} x`}, {"two", `{}{}`}, {"comma", `[1,]`}, {"comma2", `{"a":1,}`},
		{"single", `'a'`}, {"leadzero", `01`}, {"minus", `-`}, {"dot", `1.`}, {"exp", `1e`}, {"hexnum", `0x10`},
		{"nan", `NaN`}, {"inf", `Infinity`}, {"big", `[1e400,-1e999999999999,123456789012345678901234567890]`},
		{"bigint", "[1" + string(bytes.Repeat([]byte("0"), 400)) + "]"},
		{"bad_utf8", "[\"a\xffb\",\"\xc3\"]"}, {"bad_utf8_key", "{\"k\xfe\":1}"}, {"bad_utf8_outside", "[1]\xff"},
		{"lone_high", `"\ud800"`}, {"lone_low", `"\udc00x"`}, {"pair", `"\ud83d\ude00"`}, {"high_high", `"\ud800\ud800\udc00"`},
		{"high_then_a", `"\ud800\u0041"`}, {"low_high", `"\udc00\ud800"`}, {"escapes", `"\"\\\/\b\f\n\r\t\u0000\u00e9"`},
		{"bad_escape", `"\x"`}, {"bad_hex", `"\u12g4"`}, {"ctrl", "\"a\x01\""}, {"nul_inside", "\"a\x00\""},
		{"nul_after", "{}\x00"}, {"nul_before", "\x00{}"}, {"unclosed", `{"a":`}, {"unclosed_str", `"abc`},
		{"deep_ok", string(bytes.Repeat([]byte("["), 100)) + string(bytes.Repeat([]byte("]"), 100))},
		{"ws", " \r\n\t[ 1 , 2 ] \r\n"}, {"vt", "\v1"}, {"upper_true", "True"}, {"nums", `[0,-0,0.0,1E5,1e-5,-0.5e+07]`},
		{"html", `"<&>\u2028"`}, {"key_escape", `{"\u0041":1,"A":2}`},
		// Syntax errors: each of the scanner's contexts, and the ends of input.
		{"e_true", `{"a":tru}`}, {"e_true_r", `[tx]`}, {"e_true_u", `trx`}, {"e_false", `[fals]`}, {"e_false_a", `fx`},
		{"e_false_l", `fax`}, {"e_false_s", `falx`}, {"e_null", `nul}`}, {"e_null_u", `nx`}, {"e_null_l", `nux`},
		{"e_dot", `[1.]`}, {"e_dot_x", `1.x`}, {"e_exp", `[1e+]`}, {"e_exp_x", `1ex`}, {"e_neg", `[-x]`},
		{"e_ctrl_tab", "[\"a\tb\"]"}, {"e_esc", `"\q"`}, {"e_hex", `"\u12x4"`}, {"e_colon", `{"a" 1}`},
		{"e_key", `{1:2}`}, {"e_key_after_comma", `{"a":1,}`}, {"e_pair", `{"a":1 "b":2}`}, {"e_elem", `[1 2]`},
		{"e_close_mismatch", `[1}`}, {"e_obj_close_mismatch", `{"a":1]`}, {"e_quote_start", `"`},
		{"e_single_quote", `['a']`}, {"e_high_byte", "[\xff]"}, {"e_space_then_bad", " \n\t@"},
		{"e_leading_zero_arr", `[01]`}, {"e_after_nested", `[[1]]]`},
		// A big literal right after another token.
		{"e_big_after_num", `1-1e400`}, {"e_big_after_elem", `[1-1e400]`}, {"e_big_after_dot", `1.-1e400`},
		{"e_big_after_minus", `--1e400`}, {"e_big_after_key", `{"a"1e400}`}, {"e_big_after_close", `[[]1e400]`},
		{"eof_true", `tru`}, {"eof_false", `f`}, {"eof_null", `nul`}, {"eof_dot", `1.`}, {"eof_exp", `1e`},
		{"eof_exp_sign", `1e-`}, {"eof_neg", `-`}, {"eof_array", `[1`}, {"eof_array_comma", `[1,`},
		{"eof_object_key", `{"a"`}, {"eof_object_colon", `{"a":`}, {"eof_object_open", `{`}, {"eof_string", `"abc`},
		{"eof_escape", `"\`}, {"eof_hex", `"\u12`}, {"eof_space_in_array", "[ \n"},
		{"too_deep", string(bytes.Repeat([]byte("["), 10001)) + string(bytes.Repeat([]byte("]"), 10001))},
		{"deep_max", string(bytes.Repeat([]byte(`{"a":`), 10000)) + "1" + string(bytes.Repeat([]byte("}"), 10000))},
	}
	for _, d := range docs {
		doc(d[0], d[1])
		first(d[0], d[1])
	}
	streams := [][2]string{
		{"s_num_trail", "123abc"}, {"s_true_trail", "truex"}, {"s_obj_more", `{"a":1} {"b":2}`}, {"s_ws", "  [1]  "},
		{"s_garbage", `{"a":1}garbage`}, {"s_big", `1e400 x`}, {"s_bad_utf8", "\"\xff\xfe\" rest"}, {"s_lz", "012"},
		{"s_neg", "-5,"}, {"s_str", `"a"b`},
	}
	for _, d := range streams {
		first(d[0], d[1])
	}

	// Strict decoding onto defaults.
	strictCases := [][2]string{
		{"empty_object", `{}`}, {"null", `null`}, {"array", `[1]`}, {"string", `"x"`}, {"number", `5`},
		{"basic", `{"version":3,"flag":true,"name":"n","ratio":0.5,"small":-128,"u":4294967295}`},
		{"fold", `{"VERSION":4,"Flag":true,"NaMe":"f","kınd":1}`}, {"kelvin", "{\"\u212aind\":9}"},
		{"exact_wins", `{"Version":1,"version":2,"VERSION":3}`},
		{"dup_last", `{"version":1,"version":2}`}, {"null_keeps", `{"version":null,"on":null,"name":null,"inner":null}`},
		{"null_list", `{"list":null}`}, {"null_map", `{"m":null}`}, {"null_ptr", `{"ptr":null}`},
		{"list_replace", `{"list":["x"]}`}, {"list_onto", `{"list":[null,"y","z"]}`}, {"list_empty", `{"list":[]}`},
		{"list_twice", `{"list":["a","b","c"],"list":["x"]}`},
		{"map_merge", `{"m":{"a":2,"keep":3}}`}, {"map_twice", `{"m":{"a":1},"m":{"b":2}}`}, {"map_null_val", `{"m":{"z":null}}`},
		{"ml", `{"ml":{"k":["a"],"j":null}}`},
		{"inner_twice", `{"inner":{"a":1,"b":["x"]},"inner":{"a":2}}`}, {"ptr_new", `{"ptr":{"a":3}}`},
		{"items_onto", `{"items":[{"b":["z"]},{"a":9}]}`},
		{"unknown", `{"zzz":1e400,"other":{"x":[1,2]},"version":5}`},
		{"err_string_int", `{"version":"3"}`}, {"err_frac", `{"version":30.0}`}, {"err_exp", `{"version":1e2}`},
		{"err_range", `{"version":9223372036854775808}`}, {"err_int8", `{"small":128}`}, {"err_uint_neg", `{"u":-1}`},
		{"err_bool_num", `{"flag":1}`}, {"err_bool_str", `{"flag":"true"}`}, {"err_str_num", `{"name":5}`},
		{"err_list_elem", `{"list":["a",1,"c"]}`}, {"err_list_obj", `{"list":{}}`}, {"err_map_val", `{"m":{"a":"x","b":2}}`},
		{"err_inner", `{"inner":{"a":"x"}}`}, {"err_inner_type", `{"inner":[1]}`}, {"err_items", `{"items":[{"a":true}]}`},
		{"err_ptr", `{"ptr":"s"}`}, {"err_float", `{"ratio":1e400}`}, {"err_float_str", `{"ratio":"1"}`},
		{"err_first_kept", `{"version":"a","flag":2,"name":"ok"}`}, {"err_then_ok", `{"version":"a","version":9}`},
		{"syntax", `{"version":1,}`}, {"trailing", `{"version":1} x`}, {"opt", `{"opt":"v"}`},
		{"err_nil_list_str", `{"nums":"block"}`}, {"err_nil_list_obj", `{"nums":{"a":1}}`}, {"err_nil_map", `{"ml":[1]}`},
	}
	for _, c := range strictCases {
		strict(c[0], c[1])
	}
	for _, c := range [][2]string{{"outer_field", `{"v":"s"}`}, {"inner_field", `{"in":{"a":"x"}}`},
		{"inner_list", `{"in":{"l":[1]}}`}, {"inner_kind", `{"in":"x"}`}, {"top_kind", `[1]`}, {"ok", `{"v":1,"in":{"a":2}}`}} {
		named(c[0], c[1])
	}

	// Encoding with omitempty and indentation.
	s := "x<y>&z"
	_ = s
	encs := map[string]Enc{
		"zero":   {},
		"filled": {S: "s", SO: "so", I: -1, IO: 2, B: true, F: 1e21, FO: 1e-7, L: []string{}, LO: []string{"a"}, M: map[string]int64{"b": 1, "a": 2, "B": 3}, MO: map[string]string{"k": "<v>"}, P: &Inner{A: 1}, PO: &Inner{}, U8: 255, Html: "\u2028"},
		"empty_lists": {L: []string{}, LO: []string{}, M: map[string]int64{}, MO: map[string]string{}},
	}
	for _, k := range []string{"zero", "filled", "empty_lists"} {
		c, _ := json.Marshal(encs[k])
		i, _ := json.MarshalIndent(encs[k], "", "  ")
		line("encode", k, string(c), string(i))
	}
	// Indentation of documents.
	for _, in := range []string{`{}`, `[]`, `{"a":[],"b":{},"c":[1,{"d":null}],"e":"x,y:{z}"}`, `[[[]]]`, `"s"`, `1`} {
		var buf bytes.Buffer
		json.Indent(&buf, []byte(in), "", "  ")
		line("indent", in, in, buf.String())
	}
}
