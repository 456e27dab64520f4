// Writes go_numbers.json: what the Go runtime makes of the number texts and
// values the page-report decoder converts (strconv.ParseFloat,
// strconv.ParseInt base 10, int64(float64) on amd64).
//
//	cd testdata/page_signals && GOARCH=amd64 go run go_numbers.go > go_numbers.json
package main

import (
	"encoding/json"
	"math"
	"os"
	"strconv"
)

type floatCase struct {
	In   string `json:"in"`
	OK   bool   `json:"ok"`
	Bits string `json:"bits,omitempty"` // IEEE bits in hex, when ok
}

type intCase struct {
	In  string `json:"in"`
	OK  bool   `json:"ok"`
	Out int64  `json:"out"`
}

type truncCase struct {
	Bits string `json:"bits"` // the float64's IEEE bits in hex
	Out  int64  `json:"out"`
}

func main() {
	floats := []string{
		"", "0", "-0", "+0", "1", "1.5", "-2.25", ".5", "5.", ".", "-.", "+.5e1",
		"1e10", "1E-3", "1e", "1e+", "1e+_1", "1e308", "1.8e308", "1e400", "-1e400",
		"1e-400", "4.9e-324", "2.4e-324", "0.1", "123456789012345678901234567890",
		"1_000", "1__000", "_1", "1_", "1_.5", "1._5", "1_23.50_0_0e+1_2",
		"0x1p-2", "0X1P+2", "0x1.8p1", "0x.8p1", "0x1", "0x", "0xp1", "0x_1p0",
		"0x1_0p0", "0x1p", "0x1p1_0", "0b101", "0o17", "0x1.fffffffffffff8p1023",
		"inf", "Inf", "-inf", "+INF", "infinity", "-Infinity", "infin", "infinityx",
		"nan", "NaN", "-nan", "+nan", "nanx", "1.5x", " 1", "1 ", "+", "-", "++1",
		"1.2.3", "1e5.5", "00012", "-00.001",
		"9007199254740993", "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497791",
	}
	var fc []floatCase
	for _, s := range floats {
		f, err := strconv.ParseFloat(s, 64)
		c := floatCase{In: s, OK: err == nil}
		if err == nil {
			c.Bits = strconv.FormatUint(math.Float64bits(f), 16)
		}
		fc = append(fc, c)
	}

	ints := []string{
		"", "0", "-0", "+0", "42", "-42", "+42", "007", "4.2", "1e3", "1_000", " 1",
		"1 ", "-", "+", "--1", "9223372036854775807", "9223372036854775808",
		"-9223372036854775808", "-9223372036854775809", "99999999999999999999",
		"0x10", "١٢",
	}
	var ic []intCase
	for _, s := range ints {
		n, err := strconv.ParseInt(s, 10, 64)
		ic = append(ic, intCase{In: s, OK: err == nil, Out: n})
	}

	values := []float64{
		0, math.Copysign(0, -1), 0.5, -0.5, 3.9, -3.9, 1e18, -1e18, 1e19, -1e19,
		9223372036854775807, -9223372036854775808, math.Nextafter(9223372036854775808, 0),
		math.Nextafter(-9223372036854775808, math.Inf(-1)), math.Inf(1), math.Inf(-1),
		math.NaN(), 4.9e-324, 1.7976931348623157e308,
	}
	var tc []truncCase
	for _, f := range values {
		tc = append(tc, truncCase{Bits: strconv.FormatUint(math.Float64bits(f), 16), Out: int64(f)})
	}

	out := map[string]any{"parse_float": fc, "parse_int": ic, "truncate": tc}
	enc := json.NewEncoder(os.Stdout)
	enc.SetIndent("", " ")
	if err := enc.Encode(out); err != nil {
		panic(err)
	}
}
