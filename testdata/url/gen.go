// Prints the expected results of Go's net/url for the URL tests.
//
//	go run gen.go > expected.txt
//
// Each line is one case: a kind and tab-separated fields, every field as
// hexadecimal bytes (so any byte survives); "-" stands for an empty field.
package main

import (
	"encoding/hex"
	"fmt"
	"net/url"
	"os"
	"strings"
)

var parseCases = []string{
	"http://example.com",
	"http://example.com/",
	"https://Example.COM/Path/To?q=1#frag",
	"HTTP://example.com/a",
	"http://example.com.",
	"http://example.com.:8080/x",
	"http://user@example.com/",
	"http://user:pass@example.com:8443/p?x=y",
	"http://us%65r:p%40ss@example.com/",
	"http://user:@example.com/",
	"http://a@b@example.com/",
	"http://us er@example.com/",
	"http://[::1]/",
	"http://[::1]:8787/healthz",
	"http://[fe80::1%25en0]:80/",
	"http://[fe80::1%25en%200]/",
	"http://[::1",
	"http://[::1]x/",
	"http://[::1]:8a/",
	"http://example.com:80a/",
	"http://example.com:/",
	"http://example.com:8080",
	"http://exa mple.com/",
	"http://exa%20mple.com/",
	"http://%41.com/",
	"http://ex%c3%a4mple.com/",
	"http://ex\u00e4mple.com/",
	"http://example.com/a b",
	"http://example.com/a%20b/c%2Fd",
	"http://example.com/a%2fb",
	"http://example.com/%zz",
	"http://example.com/%",
	"http://example.com/%4",
	"http://example.com/caf\u00e9",
	"http://example.com/a+b",
	"http://example.com/a;b,c",
	"http://example.com/?",
	"http://example.com/?a=1?b",
	"http://example.com/??",
	"http://example.com/?a=1&b=%zz",
	"http://example.com/#",
	"http://example.com/#a b",
	"http://example.com/#a%20b",
	"http://example.com/#%zz",
	"http://example.com/p#f#g",
	"http://example.com\x7f/",
	"http://example.com/\n",
	"//example.com/path",
	"///path",
	"/path/only?x=1",
	"path/relative",
	"example.com/login",
	"example.com:8080/login",
	"a:b",
	":foo",
	"1http://x/",
	"mailto:someone@example.com",
	"file:///C:/Users/x/doc.pdf",
	"file://localhost/etc/hosts",
	"file:/etc/hosts",
	"javascript:alert(1)",
	"data:text/html,<b>x</b>",
	"*",
	"",
	" http://example.com",
	"http://example.com/\u00a0",
	"http://xn--80ak6aa92e.com/",
	"https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=abc&redirect_uri=https%3A%2F%2Fapp.example.com%2Fcb&response_type=code&scope=openid+profile&state=xyz",
	"https://accounts.google.com/o/oauth2/auth?state=s&scope=",
	"http://127.0.0.1:8787/score",
	"http://0x7f.1/",
	"http://example.com/a/../b/./c",
	"https://example.com/path%3Fnot-query",
	"http://[::ffff:127.0.0.1]/",
	"http://user:pa:ss@host/",
	"http://:80/",
	"http://host:65536/",
	"s3://bucket/key",
	"cache_object:foo/bar",
	"ht~tp://example.com/",
	"ws://example.com/sock",
	"http://example.com/%E2%82%AC",
	"http://example.com/\xff",
	"http://ex\xffample.com/",
}

var queryCases = []string{
	"",
	"a=1",
	"a=1&b=2",
	"b=2&a=1&a=3",
	"a",
	"a=",
	"=1",
	"&&a=1&&",
	"a=1;b=2",
	"a=1&b=2;c=3&d=4",
	"x=%zz&y=1",
	"%zz=1&y=2",
	"x=%zz&y=1;2&z=%",
	"q=hello+world",
	"q=hello%20world",
	"q=%2B",
	"q=a=b=c",
	"q=caf%C3%A9",
	"q=\u00e9",
	"key with space=v",
	"a=1&a=2&a=",
	"redirect_uri=https%3A%2F%2Fapp.example.com%2Fcb%3Fx%3D1&state=",
	"%=1&b=2",
	"a=%2",
}

var escapeCases = []string{
	"",
	"abc",
	"a b",
	"a+b",
	"a/b",
	"a?b&c=d#e",
	"a;b,c",
	"100%",
	"%41",
	"%4",
	"%zz",
	"caf\u00e9",
	"\"quoted\" \\back\\",
	"-_.~",
	"!$'()*",
	"@:",
	"user@example.com",
	"from/emailAddress/address eq 'o''brien@example.com' and receivedDateTime lt 2024-01-02T03:04:05Z",
	"\x00\x1f\x7f\xff",
	"a%20b+c",
}

func h(s string) string {
	if s == "" {
		return "-"
	}
	return hex.EncodeToString([]byte(s))
}

func b(v bool) string {
	if v {
		return h("1")
	}
	return h("0")
}

func line(fields ...string) {
	fmt.Println(strings.Join(fields, "\t"))
}

func errText(err error) string {
	if err == nil {
		return ""
	}
	return err.Error()
}

func main() {
	for _, in := range parseCases {
		u, err := url.Parse(in)
		if err != nil {
			line(h("parse"), h(in), h("err"), h(err.Error()))
			continue
		}
		user, pass, passSet, hasUser := "", "", false, u.User != nil
		if hasUser {
			user = u.User.Username()
			pass, passSet = u.User.Password()
		}
		line(h("parse"), h(in), h("ok"), h(u.Scheme), h(u.Opaque), b(hasUser), h(user), h(pass),
			b(passSet), h(u.Host), h(u.Hostname()), h(u.Port()), h(u.Path), h(u.RawPath),
			h(u.EscapedPath()), h(u.RawQuery), b(u.ForceQuery), h(u.Fragment), h(u.RawFragment),
			h(u.String()), b(u.OmitHost))
		line(h("forms"), h(in), h(u.Redacted()), h(u.RequestURI()))
	}
	for _, in := range []string{"/healthz", "/score?x=1", "http://127.0.0.1/x", "*", "", "relative", "/a#b"} {
		u, err := url.ParseRequestURI(in)
		if err != nil {
			line(h("request"), h(in), h("err"), h(err.Error()))
			continue
		}
		line(h("request"), h(in), h("ok"), h(u.Scheme), h(u.Host), h(u.Path), h(u.RawQuery))
	}
	for _, in := range queryCases {
		v, err := url.ParseQuery(in)
		line(h("query"), h(in), h(v.Encode()), h(errText(err)), h(v.Get("a")),
			h(fmt.Sprint(len(v))))
	}
	for _, in := range escapeCases {
		qu, qerr := url.QueryUnescape(in)
		pu, perr := url.PathUnescape(in)
		line(h("escape"), h(in), h(url.QueryEscape(in)), h(url.PathEscape(in)), h(qu),
			h(errText(qerr)), h(pu), h(errText(perr)))
	}
	fmt.Fprintln(os.Stderr, "done")
}
