// Writes features_expected.tsv: the fourteen URL features of each case below,
// computed with Go's net/url, strings and math, as the expected values of the
// feature tests. Run: go run features_expected.go > features_expected.tsv
package main

import (
	"encoding/hex"
	"fmt"
	"math"
	"net/url"
	"regexp"
	"strings"
)

var reIP = regexp.MustCompile(`^\d{1,3}(\.\d{1,3}){3}$`)

var abusedTLD = map[string]bool{"top": true, "xyz": true, "zip": true, "click": true, "lol": true,
	"monster": true, "quest": true, "support": true, "work": true, "rest": true, "kim": true,
	"cfd": true, "info": true, "link": true, "co": true, "buzz": true, "shop": true, "site": true}

var brandHosts = []string{"login.microsoftonline.com", "accounts.google.com", "okta.com",
	"microsoft.com", "google.com", "workday.com", "docusign.net", "paypal.com", "chase.com"}

func normalizeURL(u string) string {
	u = strings.TrimSpace(u)
	u = strings.ReplaceAll(u, "[.]", ".")
	u = strings.ReplaceAll(u, "(.)", ".")
	u = strings.ReplaceAll(u, "{.}", ".")
	return u
}

func hostAndPath(raw string) (string, string) {
	p, err := url.Parse(normalizeURL(raw))
	if err != nil {
		return "", ""
	}
	return strings.ToLower(p.Hostname()), p.EscapedPath()
}

func entropy(s string) float64 {
	if s == "" {
		return 0
	}
	counts := map[rune]int{}
	for _, r := range s {
		counts[r]++
	}
	l := float64(len(s))
	h := 0.0
	for _, c := range counts {
		p := float64(c) / l
		h -= p * math.Log2(p)
	}
	return h
}

func tldOf(host string) string {
	parts := strings.Split(host, ".")
	if len(parts) >= 2 {
		return parts[len(parts)-1]
	}
	return ""
}

func hasKeyword(u string) bool {
	l := strings.ToLower(u)
	for _, k := range []string{"login", "signin", "account", "verify", "secure", "sso", "invoice", "track", "billing"} {
		if strings.Contains(l, k) {
			return true
		}
	}
	return false
}

func levenshtein(a, b string) int {
	a, b = strings.ToLower(a), strings.ToLower(b)
	row := make([]int, len(b)+1)
	for j := range row {
		row[j] = j
	}
	for i := 1; i <= len(a); i++ {
		prev := row[0]
		row[0] = i
		for j := 1; j <= len(b); j++ {
			cur := row[j]
			cost := 1
			if a[i-1] == b[j-1] {
				cost = 0
			}
			row[j] = min3(row[j]+1, row[j-1]+1, prev+cost)
			prev = cur
		}
	}
	return row[len(b)]
}

func min3(a, b, c int) int {
	if b < a {
		a = b
	}
	if c < a {
		a = c
	}
	return a
}

func b2f(b bool) float32 {
	if b {
		return 1
	}
	return 0
}

func featurize(raw string) []float32 {
	u := normalizeURL(raw)
	host, path := hostAndPath(u)
	edMin := 10
	for _, b := range brandHosts {
		if d := levenshtein(host, b); d < edMin {
			edMin = d
		}
	}
	digits := 0
	for _, r := range u {
		if r >= '0' && r <= '9' {
			digits++
		}
	}
	hostDigits := 0
	for _, r := range host {
		if r >= '0' && r <= '9' {
			hostDigits++
		}
	}
	var ratio float32
	if len(host) > 0 {
		ratio = float32(hostDigits) / float32(len(host))
	}
	return []float32{
		float32(len(u)), float32(len(host)), float32(len(path)), float32(strings.Count(host, ".")),
		float32(digits), ratio, b2f(strings.Contains(host, "xn--")), b2f(reIP.MatchString(host)),
		float32(entropy(host)), float32(entropy(path)), b2f(hasKeyword(u)),
		b2f(abusedTLD[tldOf(host)]), float32(edMin), b2f(edMin <= 3),
	}
}

// name, URL
var cases = [][2]string{
	{"plain https", "https://www.example.com/index.html"},
	{"defanged brackets", "https://www[.]example[.]com/index.html"},
	{"defanged parens", "https://www(.)example(.)com/index.html"},
	{"defanged braces", "https://www{.}example{.}com/index.html"},
	{"nested defang", "https://www[[.]]example.com/"},
	{"surrounding white space", " \t\nhttps://example.com/a\u00a0\r\n"},
	{"empty", ""},
	{"only spaces", "   "},
	{"no scheme", "example.com/login"},
	{"does not parse", "http://[::1/path"},
	{"bad escape in path", "https://example.com/%zz/login"},
	{"control byte", "https://example.com/\x7f"},
	{"port dropped", "https://Example.COM:8443/Path"},
	{"upper-case host", "HTTPS://WWW.PAYPAL.COM/"},
	{"dotted quad", "http://192.168.1.1/admin"},
	{"dotted quad one-digit", "http://1.2.3.4"},
	{"five numbers", "http://1.2.3.4.5/"},
	{"four-digit number", "http://1234.2.3.4/"},
	{"three numbers", "http://1.2.3/"},
	{"ipv6", "http://[2001:db8::1]:8080/x"},
	{"punycode", "https://xn--pypal-4ve.com/signin"},
	{"punycode upper", "https://XN--80AK6AA92E.com/"},
	{"brand exact microsoftonline", "https://login.microsoftonline.com/common/oauth2"},
	{"brand exact google accounts", "https://accounts.google.com/"},
	{"brand exact okta", "https://okta.com"},
	{"brand exact chase", "https://chase.com/"},
	{"brand one edit", "https://paypa1.com/"},
	{"brand two edits", "https://paypall.co/"},
	{"brand three edits", "https://pxyxxl.com/"},
	{"brand four edits", "https://xxyxxl.com/"},
	{"brand far with keyword", "https://paypal-secure.com/"},
	{"far from brands", "https://a-very-long-unrelated-host-name.example.org/"},
	{"empty host file", "file:///C:/Users/x/doc.pdf"},
	{"host without dot", "http://intranet/login"},
	{"tld co", "https://example.co/"},
	{"tld top", "https://example.top/"},
	{"tld upper XYZ", "https://example.XYZ/"},
	{"tld not abused", "https://example.com/"},
	{"trailing dot host", "https://example.com./"},
	{"tld of one-dot host", "https://.zip/"},
	{"keyword login", "https://example.com/LOGIN"},
	{"keyword in query", "https://example.com/?next=billing"},
	{"keyword in host", "https://secure-example.com/"},
	{"keyword sso", "https://example.com/sso"},
	{"keyword kelvin sign", "https://example.com/trac\u212a"},
	{"no keyword", "https://example.com/about"},
	{"digits in url and host", "https://a1b2c3.example99.com/path/123?q=45"},
	{"all-digit host", "http://123456/"},
	{"fullwidth digits", "https://example.com/\uff11\uff12"},
	{"escaped path", "https://example.com/a b/%41%2F"},
	{"raw path kept", "https://example.com/a%2Fb"},
	{"unicode path", "https://example.com/caf\u00e9/\u65e5\u672c"},
	{"unicode host", "https://b\u00fccher.example/"},
	{"invalid utf8 path", "https://example.com/\xff\xfe"},
	{"opaque mailto", "mailto:user@example.com"},
	{"userinfo", "https://user:pw@login.example.com/"},
	{"query and fragment", "https://example.com/p?a=1#frag"},
	{"entropy repeated", "https://aaaa.aaaa/aaaa"},
	{"long phishing", "http://paypal.com.account-verify.secure-login.xyz/webscr/cmd=_login-submit&dispatch=5885d80a13c0db1f8e263663d3faee8d"},
}

func main() {
	fmt.Println("# name\turl (hex)\t14 features (float32, shortest form)")
	for _, c := range cases {
		f := featurize(c[1])
		parts := make([]string, len(f))
		for i, v := range f {
			parts[i] = fmt.Sprint(v)
			if v != float32(math.Float32frombits(math.Float32bits(v))) {
				panic("round trip")
			}
		}
		fmt.Printf("%s\t%s\t%s\n", c[0], hex.EncodeToString([]byte(c[1])), strings.Join(parts, "\t"))
	}
}
