// Prints Go's answers for the base library's time type: parsing and
// formatting RFC 3339 texts, JSON time values, calendar dates, Add, Sub,
// Truncate, Unix and FILETIME conversions and duration rounding, over the
// whole range of Go's time.Time (year 1 and before, 1678, 1970, 2262,
// 9999 and after).
//
//	cd testdata/go/time && go run gen.go
//
// writes cases.txt: one case a line, tab-separated fields, the first the
// kind, texts as Go's %q. A time is written as its Unix seconds and
// nanoseconds (time.Unix of the two gives it back, wrapping included).
package main

import (
	"bufio"
	"fmt"
	"math"
	"os"
	"runtime"
	"strconv"
	"strings"
	"time"
)

var out *bufio.Writer

func line(fields ...string) {
	out.WriteString(strings.Join(fields, "\t"))
	out.WriteByte('\n')
}

func q(s string) string       { return strconv.Quote(s) }
func i64(v int64) string      { return strconv.FormatInt(v, 10) }
func at(t time.Time) []string { return []string{i64(t.Unix()), i64(int64(t.Nanosecond()))} }

// Instants over the whole range, as Unix seconds and nanoseconds.
var instants = [][2]int64{
	{-62135596800, 0},         // 0001-01-01T00:00:00Z, Go's zero time
	{-62135596800, 1},         // one nanosecond after it
	{-62135596801, 999999999}, // one nanosecond before it (year 0)
	{-62167219200, 0},         // 0000-01-01
	{-62198755200, 0},         // year -1
	{-9223372037, 145224192},  // the earliest UnixNano (1677-09-21)
	{-9223372037, 145224191},  // one nanosecond before it
	{-1, 999999999},           // 1969-12-31T23:59:59.999999999Z
	{0, 0},                    // the Unix epoch
	{951782400, 0},            // 2000-02-29
	{1700000000, 123456789},
	{1709294096, 500000000},
	{1719835200, 0},
	{9223372036, 854775807},                  // the latest UnixNano (2262-04-11)
	{9223372036, 854775808},                  // one nanosecond later
	{9223372037, 0},                          // just after it
	{32503680000, 0},                         // 3000-01-01
	{253402300799, 999999999},                // 9999-12-31T23:59:59.999999999Z
	{253402300800, 0},                        // 10000-01-01
	{-100000000000, 0},                       // year -1200
	{math.MaxInt64 - 62135596800, 999999999}, // Add's ceiling
	{math.MaxInt64 - 62135596798, 0},         // Add's floor (its Unix seconds wrap)
}

func unix(p [2]int64) time.Time { return time.Unix(p[0], p[1]) }

func parseCases() {
	for _, s := range []string{
		"2024-03-01T12:34:56Z", "2024-03-01T12:34:56.5Z", "2024-03-01T12:34:56.123456789Z",
		"2024-03-01T12:34:56.1234567891Z", "2024-03-01T12:34:56,5Z", "2024-03-01T12:34:56+01:00",
		"2024-03-01T12:34:56-05:30", "2024-02-29T00:00:00Z", "2023-02-29T00:00:00Z", "2024-02-30T00:00:00Z",
		"2024-13-01T00:00:00Z", "2024-00-01T00:00:00Z", "2024-01-00T00:00:00Z", "2024-01-01T24:00:00Z",
		"2024-01-01T1:00:00Z", "2024-01-01t00:00:00z", "2024-01-01T00:00:00", "2024-01-01T00:00:00+0100",
		"2024-01-01T00:00:00Zjunk", "", "2024", "20240101", "2024-1-01T00:00:00Z", "2024-01-01T00:60:00Z",
		"2024-01-01T00:00:60Z", "2024-01-01T00:00:00+24:00", "2024-01-01T00:00:00.Z", "2024-01-01 00:00:00Z",
		"2024-01-01T00:00:00\u00d7", "2024-01-01T00:00:00+01:0x", "2024-01-01T00:00:00*01:00",
		"+024-01-01T00:00:00Z", "-024-01-01T00:00:00Z", "2x24-01-01T00:00:00Z", "2024-06-31T00:00:00Z",
		"1900-02-29T00:00:00Z", "2000-02-29T00:00:00Z", "1969-12-31T23:59:59.999999999Z",
		"2024-01-01T00:00:00.000000000001Z", "2024-01-01T00:0a:00Z", "2024-01-01T00:00:00\"Z",
		"2024-01-01T00:00:00+-1:00", "2024-01-01T00:00:00++1:30", "2024-01-01T00:00:00+99:99",
		"2024-01-01T00:00:00\x01", "2024-01-01T00:00:00Z\xff",
		// Over the whole range.
		"0000-01-01T00:00:00Z", "0000-12-31T23:59:59.999999999Z", "0001-01-01T00:00:00Z",
		"0001-01-01T00:00:00+00:01", "0001-01-01T00:00:00-00:01", "0001-01-01T00:00:00.000000001Z",
		"1677-09-21T00:12:43.145224192Z", "1677-09-21T00:12:43.145224191Z", "1678-01-01T00:00:00Z",
		"1900-01-01T00:00:00Z", "1970-01-01T00:00:00Z", "1970-01-01T00:00:00+01:00",
		"2262-04-11T23:47:16.854775807Z", "2262-04-11T23:47:16.854775808Z", "2262-04-12T00:00:00Z",
		"2999-12-31T23:59:59Z", "3000-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999Z",
		"9999-12-31T23:59:59-23:59", "0000-01-01T00:00:00+23:59", "9999-12-32T00:00:00Z",
	} {
		t, err := time.Parse(time.RFC3339, s)
		if err != nil {
			line("parse", q(s), "error", q(err.Error()))
			continue
		}
		line(append(append([]string{"parse", q(s), "ok"}, at(t)...), q(t.UTC().Format(time.RFC3339Nano)))...)
	}
}

// The JSON form of a time: Time.UnmarshalJSON over the raw value.
func jsonCases() {
	for _, raw := range []string{
		`"2024-03-01T12:34:56Z"`, `"2024-03-01T12:34:56.25+01:00"`, `"0001-01-01T00:00:00Z"`,
		`"9999-12-31T23:59:59.999999999Z"`, `"0000-01-01T00:00:00Z"`, `null`, `""`, `"x"`, `"2024"`,
		`"2024-13-01T00:00:00Z"`, `"2024-02-30T00:00:00Z"`, `"2024-01-01T00:00:00Zjunk"`,
		`"2024-01-01T00:00:00Z"x`, `"2024-01-01T00:00:00"`, `"2024-01-01T00:00:00+01:0x"`, `12`,
		`true`, `"2024-01-01T00:00:00Z`,
	} {
		var t time.Time
		if err := t.UnmarshalJSON([]byte(raw)); err != nil {
			line("json", q(raw), "error", q(err.Error()))
			continue
		}
		line(append([]string{"json", q(raw), "ok"}, at(t)...)...)
	}
	for _, p := range instants {
		t := unix(p).UTC()
		b, err := t.MarshalJSON()
		if err != nil {
			line("marshal", i64(p[0]), i64(p[1]), "error", q(err.Error()))
		} else {
			line("marshal", i64(p[0]), i64(p[1]), "ok", q(string(b)))
		}
	}
}

func formatCases() {
	for _, p := range instants {
		t := unix(p).UTC()
		line("utc", i64(p[0]), i64(p[1]), q(t.Format(time.RFC3339)), q(t.Format(time.RFC3339Nano)),
			q(t.Format("2006-01-02T15-04-05.000")), q(t.Format("Mon, 02 Jan 2006 15:04:05 GMT")),
			i64(int64(t.Year())), i64(int64(t.Month())), i64(int64(t.Day())), i64(int64(t.Hour())),
			i64(int64(t.Minute())), i64(int64(t.Second())), i64(int64(t.Weekday())),
			i64(t.UnixNano()), strconv.FormatBool(t.IsZero()))
	}
	zones := []string{"Europe/Berlin", "America/St_Johns", "Asia/Kolkata", "America/New_York"}
	for _, z := range zones {
		loc, err := time.LoadLocation(z)
		if err != nil {
			panic(err)
		}
		for _, p := range instants {
			t := unix(p)
			if y := t.UTC().Year(); y < 0 || y > 10000 {
				continue // the C library's local time stops at its int years
			}
			t = t.In(loc)
			line("local", z, i64(p[0]), i64(p[1]), q(t.Format(time.RFC3339)), q(t.Format(time.RFC3339Nano)),
				q(t.Format("2006/01/02 15:04:05")))
		}
	}
}

func dateCases() {
	for _, d := range [][7]int{
		{2024, 1, 1, 0, 0, 0, 0}, {2024, 2, 30, 0, 0, 0, 0}, {2023, 2, 29, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0},
		{2024, 12, 31, 24, 0, 0, 0}, {2024, 1, 1, 99, 99, 99, 0}, {2024, 13, 1, 0, 0, 0, 0},
		{2024, 0, 1, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0}, {2024, 1, 1, -1, 0, 0, 0},
		{2024, 1, 1, 0, 0, 0, -1}, {2024, 1, 1, 0, 0, 0, 1500000000}, {1, 1, 1, 0, 0, 0, 0},
		{0, 12, 31, 23, 59, 59, 999999999}, {1900, 1, 1, 0, 0, 0, 0}, {1901, 12, 31, 0, 0, 0, 0},
		{2200, 1, 1, 0, 0, 0, 0}, {2999, 12, 31, 23, 59, 59, 0}, {3000, 1, 31, 99, 99, 99, 0},
		{9999, 12, 31, 23, 59, 59, 999999999}, {10000, 1, 1, 0, 0, 0, 0}, {-4713, 11, 24, 12, 0, 0, 0},
		{1970, 1, 1, 0, 0, 0, 0}, {1677, 9, 21, 0, 12, 43, 145224192}, {2262, 4, 11, 23, 47, 16, 854775807},
	} {
		t := time.Date(d[0], time.Month(d[1]), d[2], d[3], d[4], d[5], d[6], time.UTC)
		f := make([]string, 0, 10)
		f = append(f, "date")
		for _, v := range d {
			f = append(f, strconv.Itoa(v))
		}
		line(append(f, at(t)...)...)
	}
}

func arithmeticCases() {
	durations := []time.Duration{0, 1, -1, time.Second, -time.Second, 60 * time.Second, time.Hour,
		-72 * time.Hour, 500 * time.Millisecond, -1500 * time.Millisecond, math.MaxInt64, math.MinInt64,
		math.MinInt64 + 1}
	for _, p := range instants {
		for _, d := range durations {
			t := unix(p).Add(d)
			line(append([]string{"add", i64(p[0]), i64(p[1]), i64(int64(d))}, at(t)...)...)
		}
	}
	// Sub of every pair, the saturated ones included.
	for _, a := range instants {
		for _, b := range instants {
			line("sub", i64(a[0]), i64(a[1]), i64(b[0]), i64(b[1]), i64(int64(unix(a).Sub(unix(b)))),
				strconv.FormatBool(unix(a).Before(unix(b))), strconv.FormatBool(unix(a).Equal(unix(b))))
		}
	}
	for _, p := range instants {
		for _, d := range []time.Duration{0, -time.Hour, time.Nanosecond, 250 * time.Millisecond, time.Second,
			time.Hour, 24 * time.Hour, 7 * time.Millisecond, 90 * time.Minute} {
			t := unix(p).Truncate(d)
			line(append([]string{"truncate", i64(p[0]), i64(p[1]), i64(int64(d))}, at(t)...)...)
		}
	}
}

func durationCases() {
	ds := []time.Duration{0, 1, -1, 1799999999999, 1800000000000, -1800000000000, 2592000 * time.Second,
		2592001 * time.Second, 2595599 * time.Second, 499999999, 500000000, -500000000, -1500000000,
		math.MaxInt64, math.MinInt64, math.MinInt64 + 1, math.MaxInt64 - 1800000000000}
	for _, d := range ds {
		for _, m := range []time.Duration{0, -1, time.Second, time.Hour, 7} {
			line("round", i64(int64(d)), i64(int64(m)), i64(int64(d.Round(m))), i64(int64(d.Truncate(m))))
		}
		line("abs", i64(int64(d)), i64(int64(d.Abs())))
	}
}

// FILETIME: 100-nanosecond intervals since 1601-01-01 UTC, as Windows
// hands them (v / 1e7 seconds and (v mod 1e7) x 100 nanoseconds after
// 1601, the Unix epoch being 11644473600 seconds later).
func fileTimeCases() {
	for _, v := range []int64{0, 1, -1, 116444736000000000, 116444736000000001, 133000000000000000,
		2650467743999999999, 2650467744000000000, 2650467744000000001, 3000000000000000000,
		math.MaxInt64, math.MinInt64, 504911232000000000, -504911232000000000} {
		t := time.Unix(v/10000000-11644473600, (v%10000000)*100)
		line(append([]string{"filetime", i64(v)}, at(t)...)...)
	}
}

func main() {
	f, err := os.Create("cases.txt")
	if err != nil {
		panic(err)
	}
	out = bufio.NewWriter(f)
	line("#", "Go "+strings.TrimPrefix(runtime.Version(), "go")+": kind and fields, texts as Go's %q, tab separated")
	parseCases()
	jsonCases()
	formatCases()
	dateCases()
	arithmeticCases()
	durationCases()
	fileTimeCases()
	out.Flush()
	f.Close()
	fmt.Println("wrote cases.txt")
}
