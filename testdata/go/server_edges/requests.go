// Sends a list of raw requests to Go 1.19's net/http server, set up as the
// agent's server is (a ServeMux with routes shaped as the agent's,
// ReadHeaderTimeout 5 s, defaults otherwise), and prints what a client sees
// of each: the answers, and whether the connection then stays open. The
// server's table test (tests/net/http/request_table_test.cpp) replays every
// row against our server.
//
//	cd testdata/go/server_edges && go run requests.go > requests.txt
//
// The list is the table below (classes of request heads: Expect, field
// values, line ends, versions, targets, framing, hosts) and mutants of a few
// valid heads, made by a seeded mutator, so the list is the same on every
// run. Each request goes on a fresh connection, followed (unless the row
// holds its body back) by a plain GET of /healthz, so that the answers show
// how the server framed the first request.
//
// Each line is one row: the kind "request" and tab-separated fields, every
// field as hexadecimal bytes; "-" stands for an empty field:
//
//		name, bytes sent, answers, end, departure, our status, our body
//
//	  - answers: every byte received, less the answers' Date lines.
//	  - end: "closed" when the server closed the connection after them;
//	    "open" when it stayed open and answered a GET of /healthz sent then;
//	    "waits" when it stayed open with that GET unanswered as such (it is
//	    still reading the request: a body or the rest of a head).
//	  - departure: empty where our server answers as Go's; else why it does
//	    not, and then the first answer's status and body are ours as given
//	    (only they are compared).
//
// Each request is sent three times; a mutant whose answers differ between
// the sends (Go reports one of two faults at random) is left out. Everything
// runs on 127.0.0.1.
package main

import (
	"bufio"
	"encoding/hex"
	"fmt"
	"io"
	"log"
	"math/rand"
	"net"
	"net/http"
	"net/textproto"
	"net/url"
	"os"
	"strings"
	"sync"
	"time"
)

const next = "GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"

// What a GET of /healthz is answered, its Date line aside.
const nextAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nok"

// How long the server must stay silent for its answers to be taken as
// complete.
const quiet = 700 * time.Millisecond

// The routes as the agent's shape them: each checks its method as the
// agent's does and reads the body as the agent's does; the answer says
// what the handler read.
func newMux() *http.ServeMux {
	mux := http.NewServeMux()
	mux.HandleFunc("/healthz", func(w http.ResponseWriter, r *http.Request) {
		w.Write([]byte("ok"))
	})
	mux.HandleFunc("/health", func(w http.ResponseWriter, r *http.Request) {
		if r.Method != "GET" {
			http.Error(w, "GET only", http.StatusMethodNotAllowed)
			return
		}
		w.Header().Set("Content-Type", "application/json")
		w.Write([]byte("{\"status\":\"ok\",\"version\":\"4.9.0\"}\n"))
	})
	mux.HandleFunc("/score", func(w http.ResponseWriter, r *http.Request) {
		if r.Method != "POST" {
			http.Error(w, "POST only", http.StatusMethodNotAllowed)
			return
		}
		body, err := io.ReadAll(r.Body)
		if err != nil {
			fmt.Fprintf(w, "err=%s", err)
			return
		}
		fmt.Fprintf(w, "body=%q", body)
	})
	mux.HandleFunc("/score-pdf", func(w http.ResponseWriter, r *http.Request) {
		if r.Method != "POST" {
			http.Error(w, "POST only", http.StatusMethodNotAllowed)
			return
		}
		body, err := io.ReadAll(r.Body)
		res := fmt.Sprintf("%d", len(body))
		if err != nil {
			res = "err=" + err.Error()
		}
		fmt.Fprintf(w, "url=%q file=%q js=%q type=%q body=%s", r.Header.Get("X-Source-URL"),
			r.Header.Get("X-Source-Filename"), r.Header.Get("X-Unsafe-PDF-JS"),
			r.Header.Get("Content-Type"), res)
	})
	mux.HandleFunc("/siem/event", func(w http.ResponseWriter, r *http.Request) {
		if r.Method != "POST" {
			http.Error(w, "POST only", http.StatusMethodNotAllowed)
			return
		}
		body, err := io.ReadAll(io.LimitReader(r.Body, 65536))
		if err != nil {
			fmt.Fprintf(w, "err=%s", err)
			return
		}
		fmt.Fprintf(w, "read=%d", len(body))
	})
	return mux
}

// One row of the hand-made table. `held`: the body is held back (nothing
// follows the head, or what follows is not all of the body), so no GET is
// sent after it. `departure`, `ourStatus`, `ourBody`: a departure of ours
// that the rules of departureOf do not find.
type handRow struct {
	name, req string
	held      bool
	departure string
	ourStatus string
	ourBody   string
	ourEnd    string
}

func get(target, headers string) string {
	return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers + "\r\n"
}

func post(target, headers, body string) string {
	return fmt.Sprintf("POST %s HTTP/1.1\r\nHost: localhost\r\n%sContent-Length: %d\r\n\r\n%s",
		target, headers, len(body), body)
}

// A POST whose head declares a body of `n` bytes and that sends none.
func postHeld(target, headers string, n int) string {
	return fmt.Sprintf("POST %s HTTP/1.1\r\nHost: localhost\r\n%sContent-Length: %d\r\n\r\n",
		target, headers, n)
}

func chunkedPost(target, headers, chunks string) string {
	return "POST " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers +
		"Transfer-Encoding: chunked\r\n\r\n" + chunks
}

func withVersion(version string) string {
	return "GET /healthz " + version + "\r\nHost: localhost\r\n\r\n"
}

const fieldBound = "fields of more than 64 KiB are refused"

func handRows() []handRow {
	big := strings.Repeat("a", 65536)
	rows := []handRow{
		// Expect.
		{name: "expect continue, body held, route reads it",
			req: postHeld("/score", "Expect: 100-continue\r\n", 3), held: true},
		{name: "expect continue, body sent, route reads it",
			req: post("/score", "Expect: 100-continue\r\n", "abc")},
		{name: "expect continue, body held, route does not read it",
			req: postHeld("/healthz", "Expect: 100-continue\r\n", 3), held: true},
		{name: "expect continue, body sent, route does not read it",
			req: post("/healthz", "Expect: 100-continue\r\n", "abc")},
		{name: "expect continue, body held, route refuses the method",
			req:  "PUT /score HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n",
			held: true},
		{name: "expect continue, empty body", req: post("/score", "Expect: 100-continue\r\n", "")},
		{name: "expect continue on a get without a body", req: get("/healthz", "Expect: 100-continue\r\n")},
		{name: "expect continue, chunked body held",
			req: chunkedPost("/score", "Expect: 100-continue\r\n", ""), held: true},
		{name: "expect continue, chunked body sent",
			req: chunkedPost("/score", "Expect: 100-continue\r\n", "3\r\nabc\r\n0\r\n\r\n")},
		{name: "expect continue, chunked body held, route does not read it",
			req: chunkedPost("/healthz", "Expect: 100-continue\r\n", ""), held: true},
		{name: "expect continue, half the body sent",
			req: postHeld("/score", "Expect: 100-continue\r\n", 6) + "abc", held: true},
		{name: "expect continue, limited read of a held body",
			req: postHeld("/siem/event", "Expect: 100-continue\r\n", 3), held: true},
		{name: "expect continue with connection close",
			req: post("/score", "Expect: 100-continue\r\nConnection: close\r\n", "abc")},
		{name: "expect foo, body held, route reads it",
			req: postHeld("/score", "Expect: foo\r\n", 3), held: true},
		{name: "expect foo, body sent", req: post("/score", "Expect: foo\r\n", "abc")},
		{name: "expect foo on a get", req: get("/healthz", "Expect: foo\r\n")},
		{name: "expect foo on a get of an unknown path", req: get("/nope", "Expect: foo\r\n")},
		{name: "expect continue and foo, body held, route reads it",
			req: postHeld("/score", "Expect: 100-continue, foo\r\n", 3), held: true},
		{name: "expect continue and foo, body held, route does not read it",
			req: postHeld("/healthz", "Expect: 100-continue, foo\r\n", 3), held: true},
		{name: "expect foo and continue, body held",
			req: postHeld("/score", "Expect: foo, 100-continue\r\n", 3), held: true},
		{name: "expect foo blank continue, body held",
			req: postHeld("/score", "Expect: foo 100-continue\r\n", 3), held: true},
		{name: "expect continue in capitals, body held",
			req: postHeld("/score", "Expect: 100-CONTINUE\r\n", 3), held: true},
		{name: "expect continue with a parameter, body held",
			req: postHeld("/score", "Expect: 100-continue;q=1\r\n", 3), held: true},
		{name: "expect continue with blanks and tabs, body held",
			req: postHeld("/score", "Expect: \t100-continue \r\n", 3), held: true},
		{name: "expect continuex, body held",
			req: postHeld("/score", "Expect: 100-continuex\r\n", 3), held: true},
		{name: "expect empty", req: post("/score", "Expect:\r\n", "abc")},
		{name: "expect blank", req: post("/score", "Expect:  \r\n", "abc")},
		{name: "expect continue then expect foo, body held",
			req: postHeld("/score", "Expect: 100-continue\r\nExpect: foo\r\n", 3), held: true},
		{name: "expect foo then expect continue, body held",
			req: postHeld("/score", "Expect: foo\r\nExpect: 100-continue\r\n", 3), held: true},
		{name: "http/1.0 expect continue, body sent",
			req: "POST /score HTTP/1.0\r\nHost: localhost\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc"},
		{name: "http/1.0 expect continue, body held",
			req:  "POST /score HTTP/1.0\r\nHost: localhost\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n",
			held: true},
		{name: "http/1.0 expect foo",
			req: "GET /healthz HTTP/1.0\r\nHost: localhost\r\nExpect: foo\r\n\r\n"},
		{name: "expect foo from a foreign host, body held",
			req:  "POST /score HTTP/1.1\r\nHost: evil.example\r\nExpect: foo\r\nContent-Length: 3\r\n\r\n",
			held: true},
		{name: "expect continue from a foreign host, body held",
			req:  "POST /score HTTP/1.1\r\nHost: evil.example\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n",
			held: true},
		{name: "expect continue, unknown path, body held",
			req: postHeld("/nope", "Expect: 100-continue\r\n", 3), held: true},
		{name: "expect foo, chunked body held",
			req: chunkedPost("/score", "Expect: foo\r\n", ""), held: true},

		// Connection and Proxy-Connection values.
		{name: "connection a=b", req: get("/healthz", "Connection: a=b\r\n")},
		{name: "connection close;q=1", req: get("/healthz", "Connection: close;q=1\r\n")},
		{name: "connection quoted close", req: get("/healthz", "Connection: \"close\"\r\n")},
		{name: "connection close in a list with a=b", req: get("/healthz", "Connection: a=b, close\r\n")},
		{name: "connection close in capitals", req: get("/healthz", "Connection: CLOSE\r\n")},
		{name: "connection close with blanks", req: get("/healthz", "Connection:  close \r\n")},
		{name: "connection keep-alive then close", req: get("/healthz", "Connection: keep-alive, close\r\n")},
		{name: "connection close on a second line",
			req: get("/healthz", "Connection: keep-alive\r\nConnection: close\r\n")},
		{name: "connection close,,", req: get("/healthz", "Connection: ,close,,\r\n")},
		{name: "connection empty", req: get("/healthz", "Connection:\r\n")},
		{name: "connection foo blank close", req: get("/healthz", "Connection: foo close\r\n")},
		{name: "connection foo tab close", req: get("/healthz", "Connection: foo\tclose\r\n")},
		{name: "connection xclose", req: get("/healthz", "Connection: xclose\r\n")},
		{name: "connection close-x", req: get("/healthz", "Connection: close-x\r\n")},
		{name: "connection upgrade", req: get("/healthz", "Connection: Upgrade\r\nUpgrade: websocket\r\n")},
		{name: "proxy-connection close", req: get("/healthz", "Proxy-Connection: close\r\n")},
		{name: "proxy-connection a=b", req: get("/healthz", "Proxy-Connection: a=b\r\n")},
		{name: "proxy-connection quoted", req: get("/healthz", "Proxy-Connection: \"x\"\r\n")},
		{name: "http/1.0 keep-alive",
			req: "GET /healthz HTTP/1.0\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n"},
		{name: "http/1.0 keep-alive;x",
			req: "GET /healthz HTTP/1.0\r\nHost: localhost\r\nConnection: keep-alive;x\r\n\r\n"},
		{name: "http/1.0 keep-alive in a list",
			req: "GET /healthz HTTP/1.0\r\nHost: localhost\r\nConnection: a=b, Keep-Alive\r\n\r\n"},
		{name: "http/1.0 keep-alive and close",
			req: "GET /healthz HTTP/1.0\r\nHost: localhost\r\nConnection: keep-alive, close\r\n\r\n"},
		{name: "http/1.0 close then keep-alive",
			req: "GET /healthz HTTP/1.0\r\nHost: localhost\r\nConnection: close, keep-alive\r\n\r\n"},
		{name: "http/1.0 keep-alive on a second line",
			req: "GET /healthz HTTP/1.0\r\nHost: localhost\r\nConnection: close\r\nConnection: keep-alive\r\n\r\n"},
		{name: "http/1.0 keep-alive, close on a second line",
			req: "GET /healthz HTTP/1.0\r\nHost: localhost\r\nConnection: keep-alive\r\nConnection: close\r\n\r\n"},
		{name: "http/1.0 foo blank keep-alive",
			req: "GET /healthz HTTP/1.0\r\nHost: localhost\r\nConnection: foo keep-alive\r\n\r\n"},
		{name: "http/1.0 proxy-connection keep-alive",
			req: "GET /healthz HTTP/1.0\r\nHost: localhost\r\nProxy-Connection: keep-alive\r\n\r\n"},
		{name: "http/1.0 without connection",
			req: "GET /healthz HTTP/1.0\r\nHost: localhost\r\n\r\n"},
		{name: "http/1.0 post keep-alive",
			req: "POST /score HTTP/1.0\r\nHost: localhost\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\nabc"},

		// Line ends.
		{name: "bare lf throughout", req: "GET /healthz HTTP/1.1\nHost: localhost\n\n"},
		{name: "bare lf after the request line", req: "GET /healthz HTTP/1.1\nHost: localhost\r\n\r\n"},
		{name: "bare lf after a field", req: "GET /healthz HTTP/1.1\r\nHost: localhost\n\r\n"},
		{name: "bare lf ends the head", req: "GET /healthz HTTP/1.1\r\nHost: localhost\r\n\n"},
		{name: "bare lf post with a body", req: "POST /score HTTP/1.1\nHost: localhost\nContent-Length: 3\n\nabc"},
		{name: "bare lf chunked post",
			req: "POST /score HTTP/1.1\nHost: localhost\nTransfer-Encoding: chunked\n\n3\nabc\r\n0\n\n"},
		{name: "cr cr lf after the request line", req: "GET /healthz HTTP/1.1\r\r\nHost: localhost\r\n\r\n"},
		{name: "cr cr lf after a field", req: "GET /healthz HTTP/1.1\r\nHost: localhost\r\r\n\r\n"},
		{name: "cr cr lf ends the head", req: "GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\r\n"},
		{name: "bare cr inside a field", req: get("/healthz", "X-A: a\rb\r\n")},
		{name: "bare cr ends a field", req: get("/healthz", "X-A: a\r")},
		{name: "bare cr line ends throughout", req: "GET /healthz HTTP/1.1\rHost: localhost\r\r", held: true},
		{name: "lf cr lf ends the head", req: "GET /healthz HTTP/1.1\r\nHost: localhost\n\r\n"},
		{name: "head without its empty line", req: "GET /healthz HTTP/1.1\r\nHost: localhost\r\n", held: true},
		{name: "request line alone", req: "GET /healthz HTTP/1.1\r\n", held: true},
		{name: "lf before the request line", req: "\n" + next},
		{name: "blank line of blanks ends nothing", req: "GET /healthz HTTP/1.1\r\nHost: localhost\r\n \r\n\r\n"},

		// Versions.
		{name: "http/1.0", req: withVersion("HTTP/1.0")},
		{name: "http/1.2", req: withVersion("HTTP/1.2")},
		{name: "http/1.5", req: withVersion("HTTP/1.5")},
		{name: "http/1.9", req: withVersion("HTTP/1.9")},
		{name: "http/1.2 with connection close", req: "GET /healthz HTTP/1.2\r\nHost: localhost\r\nConnection: close\r\n\r\n"},
		{name: "http/1.2 chunked post",
			req: "POST /score HTTP/1.2\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
		{name: "http/1.2 without a host", req: "GET /healthz HTTP/1.2\r\n\r\n"},
		{name: "http/2.0", req: withVersion("HTTP/2.0")},
		{name: "http/2.1", req: withVersion("HTTP/2.1")},
		{name: "http/0.9", req: withVersion("HTTP/0.9")},
		{name: "http/3.0", req: withVersion("HTTP/3.0")},
		{name: "http/9.9", req: withVersion("HTTP/9.9")},
		{name: "http/0.0", req: withVersion("HTTP/0.0")},
		{name: "http/1.10", req: withVersion("HTTP/1.10")},
		{name: "http/01.1", req: withVersion("HTTP/01.1")},
		{name: "http/1", req: withVersion("HTTP/1")},
		{name: "http/1.", req: withVersion("HTTP/1.")},
		{name: "http/1.a", req: withVersion("HTTP/1.a")},
		{name: "http/+.1", req: withVersion("HTTP/+.1")},
		{name: "lower-case http/1.1", req: withVersion("http/1.1")},
		{name: "version with a trailing blank", req: withVersion("HTTP/1.1 ")},
		{name: "version with a blank inside", req: withVersion("HTTP/ 1.1")},
		{name: "no version", req: "GET /healthz\r\nHost: localhost\r\n\r\n"},
		{name: "http/2 preface", req: "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"},
		{name: "http/2 preface with a host", req: "PRI * HTTP/2.0\r\nHost: localhost\r\n\r\nSM\r\n\r\n"},
		{name: "http/2.0 with an unsupported coding",
			req: "POST /score HTTP/2.0\r\nHost: localhost\r\nTransfer-Encoding: gzip\r\n\r\n"},
		{name: "http/2.0 with a bad length",
			req: "POST /score HTTP/2.0\r\nHost: localhost\r\nContent-Length: x\r\n\r\n"},
		{name: "http/2.0 from a foreign host", req: "GET /healthz HTTP/2.0\r\nHost: evil.example\r\n\r\n"},
		{name: "http/0.9 without a host", req: "GET /healthz HTTP/0.9\r\n\r\n"},

		// Request lines.
		{name: "two blanks after the method", req: "GET  /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "two blanks before the version", req: "GET /healthz  HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "tab between the parts", req: "GET\t/healthz\tHTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "leading blank", req: " GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "lower-case method", req: "get /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "method with a slash", req: "GE/T /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "method with a non-ascii byte", req: "G\xc3\xa9T /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "unknown method token", req: "BREW /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "head request", req: "HEAD /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "head request of score", req: "HEAD /score HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "empty request line", req: "\r\n\r\n"},
		{name: "nul in the request line", req: "GET /healthz\x00 HTTP/1.1\r\nHost: localhost\r\n\r\n"},

		// Targets.
		{name: "escaped letter in the path", req: get("/%68ealthz", "")},
		{name: "escaped letter in capitals", req: get("/%68EALTHZ", "")},
		{name: "escaped upper-case hex", req: get("/healt%68z", "")},
		{name: "bad escape", req: get("/%zz", "")},
		{name: "cut escape", req: get("/healthz%", "")},
		{name: "half an escape", req: get("/healthz%6", "")},
		{name: "escaped nul", req: get("/healthz%00", "")},
		{name: "escaped slash", req: get("/%2Fhealthz", "")},
		{name: "escaped slash at the end", req: get("/healthz%2F", "")},
		{name: "escaped blank", req: get("/health%20z", "")},
		{name: "escape in the query", req: get("/healthz?q=%zz", "")},
		{name: "query", req: get("/healthz?a=1&b", "")},
		{name: "empty query", req: get("/healthz?", "")},
		{name: "semicolon in the query", req: get("/healthz?a=1;b=2", "")},
		{name: "fragment", req: get("/healthz#top", "")},
		{name: "semicolon in the path", req: get("/healthz;x", "")},
		{name: "non-ascii in the path", req: get("/healthz\xc3\xa9", "")},
		{name: "control byte in the path", req: get("/health\x01z", "")},
		{name: "del in the path", req: get("/health\x7fz", "")},
		{name: "asterisk get", req: get("*", "")},
		{name: "asterisk options", req: "OPTIONS * HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "asterisk options with a body", req: "OPTIONS * HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc"},
		{name: "asterisk options with a body over 4 KiB",
			req: "OPTIONS * HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5000\r\n\r\n" + strings.Repeat("o", 5000)},
		{name: "asterisk options http/1.0", req: "OPTIONS * HTTP/1.0\r\nHost: localhost\r\n\r\n"},
		{name: "asterisk get http/1.0", req: "GET * HTTP/1.0\r\nHost: localhost\r\n\r\n"},
		{name: "asterisk post", req: "POST * HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc"},
		{name: "asterisk options from a foreign host", req: "OPTIONS * HTTP/1.1\r\nHost: evil.example\r\n\r\n"},
		{name: "options of a path", req: "OPTIONS /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "asterisk with a suffix", req: get("*x", "")},
		{name: "slash asterisk", req: get("/*", "")},
		{name: "path without a slash", req: get("healthz", "")},
		{name: "empty target", req: "GET  HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "double slash", req: get("//healthz", "")},
		{name: "dot segment", req: get("/./healthz", "")},
		{name: "dot-dot segment", req: get("/x/../healthz", "")},
		{name: "trailing slash", req: get("/healthz/", "")},
		{name: "upper-case path", req: get("/HEALTHZ", "")},
		{name: "root", req: get("/", "")},
		{name: "absolute target", req: get("http://localhost/healthz", "")},
		{name: "absolute target, upper-case scheme", req: get("HTTP://localhost/healthz", "")},
		{name: "absolute target without a path", req: get("http://localhost", "")},
		{name: "absolute target with a query only", req: get("http://localhost?x=1", "")},
		{name: "absolute target of a foreign host", req: get("http://evil.example/healthz", "")},
		{name: "absolute target, foreign host line",
			req: "GET http://127.0.0.1:8787/healthz HTTP/1.1\r\nHost: evil.example\r\n\r\n"},
		{name: "absolute target without a host line", req: "GET http://localhost/healthz HTTP/1.1\r\n\r\n"},
		{name: "absolute target, two host lines",
			req: "GET http://localhost/healthz HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n\r\n"},
		{name: "absolute target with an empty host", req: get("http:///healthz", "")},
		{name: "absolute target with user info", req: get("http://u:p@localhost/healthz", "")},
		{name: "absolute target, bad port", req: get("http://localhost:x/healthz", "")},
		{name: "absolute target, open bracket", req: get("http://[::1/healthz", "")},
		{name: "other scheme", req: get("ftp://localhost/healthz", "")},
		{name: "scheme without slashes", req: get("http:healthz", "")},
		{name: "connect to an authority", req: "CONNECT localhost:8787 HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "connect without a host line", req: "CONNECT localhost:8787 HTTP/1.1\r\n\r\n"},
		{name: "connect to a foreign authority", req: "CONNECT evil.example:443 HTTP/1.1\r\nHost: localhost\r\n\r\n"},
		{name: "connect to a path", req: "CONNECT /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"},

		// Field names.
		{name: "empty field name", req: get("/healthz", ": 1\r\n")},
		{name: "empty field name, no value", req: get("/healthz", ":\r\n")},
		{name: "empty field name first", req: "GET /healthz HTTP/1.1\r\n: 1\r\nHost: localhost\r\n\r\n"},
		{name: "field name with a blank", req: get("/healthz", "X Y: 1\r\n")},
		{name: "blank before the colon", req: get("/healthz", "X-A : 1\r\n")},
		{name: "host with a blank before the colon", req: "GET /healthz HTTP/1.1\r\nHost : localhost\r\n\r\n"},
		{name: "field name with a parenthesis", req: get("/healthz", "X(: 1\r\n")},
		{name: "field name with a non-ascii byte", req: get("/healthz", "X-\xc3\xa9: 1\r\n")},
		{name: "field name with an underscore", req: get("/healthz", "X_A: 1\r\n")},
		{name: "field without a colon", req: get("/healthz", "X-A 1\r\n")},
		{name: "lower-case host", req: "GET /healthz HTTP/1.1\r\nhost: localhost\r\n\r\n"},
		{name: "upper-case host", req: "GET /healthz HTTP/1.1\r\nHOST: localhost\r\n\r\n"},
		{name: "first field folded", req: "GET /healthz HTTP/1.1\r\n X-A: 1\r\nHost: localhost\r\n\r\n"},
		{name: "first field after a tab", req: "GET /healthz HTTP/1.1\r\n\tHost: localhost\r\n\r\n"},

		// Field values.
		{name: "value echoed", req: post("/score-pdf", "X-Source-URL: https://example.com/a.pdf\r\n", "%PDF")},
		{name: "value with blanks around",
			req: post("/score-pdf", "X-Source-URL: \t https://example.com/a.pdf \t \r\n", "%PDF")},
		{name: "value folded",
			req: post("/score-pdf", "X-Source-URL: https://example.com/\r\n  a.pdf\r\n", "%PDF")},
		{name: "value folded with a tab",
			req: post("/score-pdf", "X-Source-URL: a\r\n\tb \r\n \t c\r\n", "%PDF")},
		{name: "value folded with a bare lf", req: post("/score-pdf", "X-Source-URL: a\n b\r\n", "%PDF")},
		{name: "empty value folded", req: post("/score-pdf", "X-Source-URL:\r\n b\r\n", "%PDF")},
		{name: "fold of blanks", req: post("/score-pdf", "X-Source-URL: a\r\n   \r\n", "%PDF")},
		{name: "folded field with an empty name", req: post("/score-pdf", ": a\r\n b\r\n", "%PDF")},
		{name: "value with a tab inside", req: post("/score-pdf", "X-Source-URL: a\tb\r\n", "%PDF")},
		{name: "value with non-ascii bytes", req: post("/score-pdf", "X-Source-URL: a\xc3\xa9\xff\r\n", "%PDF")},
		{name: "value with a nul", req: post("/score-pdf", "X-Source-URL: a\x00b\r\n", "%PDF")},
		{name: "value with a control byte", req: post("/score-pdf", "X-Source-URL: a\x01b\r\n", "%PDF")},
		{name: "value with a del", req: post("/score-pdf", "X-Source-URL: a\x7fb\r\n", "%PDF")},
		{name: "value with an escape byte", req: post("/score-pdf", "X-Source-Filename: a\x1bb\r\n", "%PDF")},
		{name: "value of quotes and commas", req: post("/score-pdf", "X-Source-Filename: \"a, b\"; c=d\r\n", "%PDF")},
		{name: "value repeated", req: post("/score-pdf", "X-Source-URL: a\r\nX-Source-URL: b\r\n", "%PDF")},
		{name: "name in other letter case", req: post("/score-pdf", "x-unsafe-pdf-js: 1\r\nCONTENT-TYPE: application/pdf\r\n", "%PDF")},
		{name: "value with a control byte in an unread field", req: get("/healthz", "X-Z: \x02\r\n")},
		{name: "origin of an extension", req: get("/healthz", "Origin: chrome-extension://abc\r\n")},
		{name: "origin of a web page", req: get("/healthz", "Origin: https://evil.example\r\n")},
		{name: "origin folded", req: get("/healthz", "Origin: chrome-extension://abc\r\n x\r\n")},
		{name: "origin with a control byte", req: get("/healthz", "Origin: chrome-extension://a\x01b\r\n")},
		{name: "field line of 64 KiB", req: get("/healthz", "X-Big: "+big[:65529]+"\r\n")},
		{name: "field line of 64 KiB and a byte", req: get("/healthz", "X-Big: "+big[:65530]+"\r\n"),
			departure: fieldBound, ourStatus: "431", ourBody: "431 Request Header Fields Too Large"},
		{name: "value of 65,536 bytes", req: get("/healthz", "X-Big: "+big+"\r\n"),
			departure: fieldBound, ourStatus: "431", ourBody: "431 Request Header Fields Too Large"},
		{name: "name of 65,536 bytes", req: get("/healthz", big+": 1\r\n"),
			departure: fieldBound, ourStatus: "431", ourBody: "431 Request Header Fields Too Large"},
		{name: "folded value over 64 KiB", req: get("/healthz", "X-Big: "+big[:40000]+"\r\n "+big[:40000]+"\r\n"),
			departure: fieldBound, ourStatus: "431", ourBody: "431 Request Header Fields Too Large"},
		{name: "head over 1 MiB", req: get("/healthz", strings.Repeat("X-Big: "+big[:60000]+"\r\n", 18))},

		// Hosts.
		{name: "no host", req: "GET /healthz HTTP/1.1\r\n\r\n"},
		{name: "http/1.0 without a host", req: "GET /healthz HTTP/1.0\r\n\r\n"},
		{name: "two hosts", req: "GET /healthz HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n\r\n"},
		{name: "two hosts and an unsupported coding",
			req: "POST /healthz HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\nTransfer-Encoding: gzip\r\n\r\n"},
		{name: "two hosts on http/2.0", req: "GET /healthz HTTP/2.0\r\nHost: localhost\r\nHost: localhost\r\n\r\n"},
		{name: "absolute target, two hosts and an unsupported coding",
			req: "POST http://localhost/healthz HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\nTransfer-Encoding: gzip\r\n\r\n"},
		{name: "no host and an unsupported coding", req: "POST /healthz HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n"},
		{name: "bad field name and an unsupported coding",
			req: "POST /healthz HTTP/1.1\r\nHost: localhost\r\nX Y: 1\r\nTransfer-Encoding: gzip\r\n\r\n"},
		{name: "bad field name and expect foo", req: get("/healthz", "X Y: 1\r\nExpect: foo\r\n")},
		{name: "bad field value and a bad host", req: "GET /healthz HTTP/1.1\r\nHost: a b\r\nX-A: \x01\r\n\r\n"},
		{name: "empty host", req: "GET /healthz HTTP/1.1\r\nHost:\r\n\r\n"},
		{name: "host with a port", req: "GET /healthz HTTP/1.1\r\nHost: localhost:8787\r\n\r\n"},
		{name: "host in capitals", req: "GET /healthz HTTP/1.1\r\nHost: LOCALHOST\r\n\r\n"},
		{name: "host of an ipv4 literal", req: "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:8787\r\n\r\n"},
		{name: "host of an ipv6 literal", req: "GET /healthz HTTP/1.1\r\nHost: [::1]:8787\r\n\r\n"},
		{name: "host with an empty port", req: "GET /healthz HTTP/1.1\r\nHost: localhost:\r\n\r\n"},
		{name: "host with a blank inside", req: "GET /healthz HTTP/1.1\r\nHost: local host\r\n\r\n"},
		{name: "host with blanks around", req: "GET /healthz HTTP/1.1\r\nHost:   localhost  \r\n\r\n"},
		{name: "foreign host", req: "GET /healthz HTTP/1.1\r\nHost: evil.example\r\n\r\n"},
		{name: "host folded", req: "GET /healthz HTTP/1.1\r\nHost: local\r\n host\r\n\r\n"},

		// Framing: Content-Length and Transfer-Encoding.
		{name: "empty content-length", req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length:\r\n\r\n"},
		{name: "blank content-length", req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length:   \r\n\r\n"},
		{name: "content-length with blanks", req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length:  3 \r\n\r\nabc"},
		{name: "content-length with leading zeros", req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 003\r\n\r\nabc"},
		{name: "content-length with a plus", req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: +3\r\n\r\nabc"},
		{name: "negative content-length", req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: -1\r\n\r\nabc"},
		{name: "hex content-length", req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0x3\r\n\r\nabc"},
		{name: "content-length list", req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3, 3\r\n\r\nabc"},
		{name: "content-length twice the same",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc"},
		{name: "content-length twice, blanks apart",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nContent-Length:  3 \r\n\r\nabc"},
		{name: "content-length twice, different",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"},
		{name: "content-length and an empty one",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nContent-Length:\r\n\r\nabc"},
		{name: "content-length past 63 bits",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 9223372036854775808\r\n\r\nabc"},
		{name: "content-length of 63 bits",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 9223372036854775807\r\n\r\nabc", held: true,
			departure: "a route without a bound of its own reads at most 64 MiB: a longer declared body is " +
				"answered 413 at once", ourStatus: "413", ourBody: "request body too large\n", ourEnd: "closed"},
		{name: "unread body held, connection close",
			req: postHeld("/healthz", "Connection: close\r\n", 10), held: true},
		{name: "http/1.0 unread body held",
			req: "POST /healthz HTTP/1.0\r\nHost: localhost\r\nContent-Length: 10\r\n\r\n", held: true},
		{name: "http/1.0 keep-alive, unread body held",
			req:  "POST /healthz HTTP/1.0\r\nHost: localhost\r\nConnection: keep-alive\r\nContent-Length: 10\r\n\r\n",
			held: true},
		{name: "unread body held", req: postHeld("/healthz", "", 10), held: true},
		{name: "content-length on a get", req: "GET /healthz HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc"},
		{name: "content-length zero", req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n"},
		{name: "body without a length", req: "POST /score HTTP/1.1\r\nHost: localhost\r\n\r\nabc"},
		{name: "unread body of 256 KiB",
			req: post("/healthz", "", strings.Repeat("b", 256<<10))},
		{name: "unread body of 256 KiB less a byte",
			req: post("/healthz", "", strings.Repeat("b", 256<<10-1))},
		{name: "unread chunked body of 256 KiB",
			req: chunkedPost("/healthz", "", fmt.Sprintf("%x\r\n%s\r\n0\r\n\r\n", 256<<10, strings.Repeat("b", 256<<10)))},
		{name: "unread chunked body of 256 KiB and a byte",
			req: chunkedPost("/healthz", "", fmt.Sprintf("%x\r\n%s\r\n0\r\n\r\n", 256<<10+1, strings.Repeat("b", 256<<10+1)))},
		{name: "chunked and a content-length",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
		{name: "content-length and chunked",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
		{name: "chunked and a bad content-length",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\nContent-Length: x\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
		{name: "chunked and an empty content-length",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\nContent-Length:\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
		{name: "chunked and two content-lengths apart",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
		{name: "gzip and a content-length",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc"},
		{name: "http/1.0 chunked and a content-length",
			req: "POST /score HTTP/1.0\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc"},
		{name: "http/1.0 chunked without a length",
			req: "POST /score HTTP/1.0\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
		{name: "http/1.0 keep-alive chunked without a length",
			req: "POST /score HTTP/1.0\r\nHost: localhost\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
		{name: "http/1.0 gzip",
			req: "POST /score HTTP/1.0\r\nHost: localhost\r\nConnection: keep-alive\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc"},
		{name: "http/1.0 chunked twice",
			req: "POST /score HTTP/1.0\r\nHost: localhost\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc"},
		{name: "empty transfer-encoding",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding:\r\n\r\n"},
		{name: "transfer-encoding folded",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding:\r\n chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
		{name: "transfer-encoding with a tab",
			req: "POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding:\tchunked\t\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
		{name: "chunked body on a get",
			req: "GET /healthz HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
		{name: "chunked body with a trailer",
			req: chunkedPost("/score", "", "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n")},
		{name: "bad chunk size",
			req: chunkedPost("/score", "", "zz\r\nabc\r\n0\r\n\r\n")},
		{name: "bad chunk size, body unread",
			req: chunkedPost("/healthz", "", "zz\r\nabc\r\n0\r\n\r\n")},
		{name: "limited read of a long body",
			req: post("/siem/event", "", strings.Repeat("e", 70000))},
		{name: "method refused, body unread",
			req: "PUT /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc"},
		{name: "refused method, chunked body unread",
			req: "GET /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
		{name: "json health", req: get("/health", "")},
		{name: "json health refused", req: post("/health", "", "x")},
	}
	return rows
}

// The valid heads that the mutants start from, each with its body.
var bases = []struct{ name, head, body string }{
	{"get", "GET /healthz HTTP/1.1\r\nHost: localhost\r\nUser-Agent: probe/1.0\r\nAccept: */*\r\n\r\n", ""},
	{"post", "POST /score HTTP/1.1\r\nHost: 127.0.0.1:8787\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n",
		"{\"url\":\"x\"}"},
	{"chunked", "POST /score-pdf HTTP/1.1\r\nHost: localhost\r\nOrigin: chrome-extension://abcdef\r\nX-Source-URL: https://example.com/a.pdf\r\nTransfer-Encoding: chunked\r\n\r\n",
		"5\r\n%PDF-\r\n0\r\n\r\n"},
	{"expect", "POST /siem/event HTTP/1.1\r\nHost: localhost:8787\r\nExpect: 100-continue\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\n",
		"{}"},
	{"http/1.0", "GET /health HTTP/1.0\r\nHost: [::1]\r\nConnection: keep-alive\r\n\r\n", ""},
}

// Bytes and texts a mutation puts in.
var pieces = []string{
	" ", "\t", "\r", "\n", "\r\n", "\x00", "\x01", "\x7f", "\xff", "\xc3\xa9", ":", ",", ";", "=",
	"\"", "%", "%zz", "%2F", "%68", "/", "/..", "*", "?", "#", "a", "Z", "0", "9", "-", "@", "[",
}

var fieldLines = []string{
	"Expect: 100-continue", "Expect: foo", "Expect: 100-continue, foo", "Connection: close",
	"Connection: keep-alive", "Connection: a=b", "Proxy-Connection: close", "Transfer-Encoding: chunked",
	"Transfer-Encoding: gzip", "Content-Length: 0", "Content-Length: 5", "Content-Length:",
	"Host: evil.example", "Host: localhost", "Origin: https://evil.example",
	"Origin: chrome-extension://abc", " folded", "\tfolded", ": empty name", "X-A", "X-A:",
	"X-A: \x01", "Upgrade: h2c",
}

var methods = []string{"GET", "POST", "HEAD", "PUT", "OPTIONS", "CONNECT", "get", "PRI", "G T", ""}
var versions = []string{"HTTP/1.0", "HTTP/1.1", "HTTP/1.2", "HTTP/2.0", "HTTP/0.9", "HTTP/1.10", "http/1.1", "HTTP/1", ""}
var targets = []string{"/healthz", "/score", "/%68ealthz", "/%zz", "*", "//healthz", "http://localhost/health",
	"http://evil.example/score", "/healthz?x=%zz", "healthz", "/health\x01", ""}

// One mutation of `head`, and what it did.
func mutate(rng *rand.Rand, head string) (string, string) {
	lines := strings.SplitAfter(head, "\n")
	lines = lines[:len(lines)-1] // the empty string after the last line end
	switch rng.Intn(12) {
	case 0, 1:
		i := rng.Intn(len(head))
		p := pieces[rng.Intn(len(pieces))]
		return head[:i] + p + head[i+1:], fmt.Sprintf("byte %d replaced by %q", i, p)
	case 2, 3:
		i := rng.Intn(len(head) + 1)
		p := pieces[rng.Intn(len(pieces))]
		return head[:i] + p + head[i:], fmt.Sprintf("%q put in at %d", p, i)
	case 4:
		i := rng.Intn(len(head))
		n := 1 + rng.Intn(4)
		if i+n > len(head) {
			n = len(head) - i
		}
		return head[:i] + head[i+n:], fmt.Sprintf("%d bytes at %d taken out", n, i)
	case 5:
		i := rng.Intn(len(lines))
		if strings.HasSuffix(lines[i], "\r\n") {
			if rng.Intn(2) == 0 {
				lines[i] = strings.TrimSuffix(lines[i], "\r\n") + "\n"
				return strings.Join(lines, ""), fmt.Sprintf("line %d ends in a bare lf", i)
			}
			lines[i] = strings.TrimSuffix(lines[i], "\r\n") + "\r"
			return strings.Join(lines, ""), fmt.Sprintf("line %d ends in a bare cr", i)
		}
		return head, "nothing"
	case 6:
		i := 1 + rng.Intn(len(lines)-2)
		out := append(append(append([]string{}, lines[:i+1]...), lines[i]), lines[i+1:]...)
		return strings.Join(out, ""), fmt.Sprintf("line %d twice", i)
	case 7:
		i := 1 + rng.Intn(len(lines)-2)
		out := append(append([]string{}, lines[:i]...), lines[i+1:]...)
		return strings.Join(out, ""), fmt.Sprintf("line %d taken out", i)
	case 8:
		i := 1 + rng.Intn(len(lines)-1)
		f := fieldLines[rng.Intn(len(fieldLines))]
		out := append(append(append([]string{}, lines[:i]...), f+"\r\n"), lines[i:]...)
		return strings.Join(out, ""), fmt.Sprintf("line %q put in at %d", f, i)
	case 9:
		i := rng.Intn(len(head))
		c := head[i]
		switch {
		case c >= 'a' && c <= 'z':
			c -= 'a' - 'A'
		case c >= 'A' && c <= 'Z':
			c += 'a' - 'A'
		default:
			return head, "nothing"
		}
		return head[:i] + string(c) + head[i+1:], fmt.Sprintf("letter case of byte %d", i)
	case 10:
		parts := strings.SplitN(strings.TrimRight(lines[0], "\r\n"), " ", 3)
		if len(parts) != 3 {
			return head, "nothing"
		}
		switch rng.Intn(3) {
		case 0:
			parts[0] = methods[rng.Intn(len(methods))]
		case 1:
			parts[1] = targets[rng.Intn(len(targets))]
		default:
			parts[2] = versions[rng.Intn(len(versions))]
		}
		lines[0] = strings.Join(parts, " ") + "\r\n"
		return strings.Join(lines, ""), fmt.Sprintf("request line %q", strings.Join(parts, " "))
	default:
		i := 1 + rng.Intn(len(lines)-2)
		j := 1 + rng.Intn(len(lines)-2)
		lines[i], lines[j] = lines[j], lines[i]
		return strings.Join(lines, ""), fmt.Sprintf("lines %d and %d swapped", i, j)
	}
}

// What a client sees of one request: the answers, their Date lines
// taken out, and how the connection ended.
func send(addr, req string) (string, string) {
	c, err := net.Dial("tcp", addr)
	if err != nil {
		panic(err)
	}
	defer c.Close()
	if _, err := c.Write([]byte(req)); err != nil {
		panic(err)
	}
	got, closed := readQuiet(c)
	if closed {
		return withoutDates(got), "closed"
	}
	c.Write([]byte(next))
	more, _ := readQuiet(c)
	if withoutDates(more) == nextAnswer {
		return withoutDates(got), "open"
	}
	return withoutDates(got), "waits"
}

// Reads until the peer closes or stays silent for `quiet`.
func readQuiet(c net.Conn) (string, bool) {
	var got []byte
	buf := make([]byte, 64<<10)
	for {
		c.SetReadDeadline(time.Now().Add(quiet))
		n, err := c.Read(buf)
		got = append(got, buf[:n]...)
		if err != nil {
			if ne, ok := err.(net.Error); ok && ne.Timeout() {
				return string(got), false
			}
			return string(got), true
		}
	}
}

func withoutDates(s string) string {
	var out strings.Builder
	for _, l := range strings.SplitAfter(s, "\r\n") {
		if !strings.HasPrefix(l, "Date: ") {
			out.WriteString(l)
		}
	}
	return out.String()
}

// The loopback guard of our server: it answers only a request that names
// it by an IP literal or "localhost" (the target's authority, else the one
// Host line) and whose every Origin is a browser extension's.
func guardRefuses(authority string, hdr textproto.MIMEHeader) (string, bool) {
	host := authority
	if host == "" {
		hosts := hdr["Host"]
		if len(hosts) != 1 {
			return fmt.Sprintf("%d Host lines", len(hosts)), true
		}
		host = hosts[0]
	}
	if !hostAllowed(host) {
		return fmt.Sprintf("host %q", host), true
	}
	for _, o := range hdr["Origin"] {
		if !originAllowed(o) {
			return fmt.Sprintf("origin %q", o), true
		}
	}
	return "", false
}

func allDigits(s string) bool {
	for _, c := range s {
		if c < '0' || c > '9' {
			return false
		}
	}
	return true
}

func hostAllowed(host string) bool {
	name := host
	if strings.HasPrefix(name, "[") {
		end := strings.IndexByte(name, ']')
		if end < 0 {
			return false
		}
		if rest := name[end+1:]; rest != "" && (rest[0] != ':' || !allDigits(rest[1:])) {
			return false
		}
		inner := name[1:end]
		if zone := strings.IndexByte(inner, '%'); zone >= 0 {
			inner = inner[:zone]
		}
		return strings.Contains(inner, ":") && net.ParseIP(inner) != nil
	}
	if colon := strings.LastIndexByte(name, ':'); colon >= 0 {
		if !allDigits(name[colon+1:]) {
			return false
		}
		name = name[:colon]
	}
	if name == "" {
		return false
	}
	if strings.EqualFold(name, "localhost") {
		return true
	}
	return !strings.Contains(name, ":") && net.ParseIP(name) != nil
}

func originAllowed(o string) bool {
	lower := strings.ToLower(o)
	for _, s := range []string{"chrome-extension://", "extension://", "moz-extension://", "safari-web-extension://"} {
		if len(lower) > len(s) && strings.HasPrefix(lower, s) {
			return true
		}
	}
	return false
}

// Where our server departs on purpose from Go's answer to `req`: why, and
// our first answer's status and body, and how our connection ends ("" when
// that is not compared).
//
//   - The loopback guard holds where it and Go disagree: it judges every
//     head that reads as one (its lines, request line and target), before
//     any other answer.
//   - A request that names both a Content-Length and a Transfer-Encoding
//     (HTTP/1.1 on; HTTP/1.0 ignores the latter) is refused, as a request
//     whose framing two peers may read apart.
//   - Paths match the routes exactly: a path Go would clean and redirect
//     to (301) is not found.
//   - A client answered with "Connection: close" before it sent a body
//     (a refused expectation, or an answer without 100 Continue) need not
//     send it: the connection closes, where Go's server waits for the body
//     to throw it away.
func departureOf(req, answers, end string) (string, string, string, string) {
	tp := textproto.NewReader(bufio.NewReader(strings.NewReader(req)))
	line, lerr := tp.ReadLine()
	hdr, herr := tp.ReadMIMEHeader()
	r, rerr := http.ReadRequest(bufio.NewReader(strings.NewReader(req)))
	read := lerr == nil && herr == nil
	if rerr != nil {
		read = read && semanticError(rerr)
	}
	if read {
		method, rest, _ := strings.Cut(line, " ")
		target, _, _ := strings.Cut(rest, " ")
		raw := target
		if method == "CONNECT" && !strings.HasPrefix(target, "/") {
			raw = "http://" + target
		}
		authority := ""
		if u, err := url.ParseRequestURI(raw); err == nil {
			authority = u.Host
		}
		if why, refused := guardRefuses(authority, hdr); refused {
			return "the loopback guard refuses it: " + why, "403", "forbidden\n", ""
		}
	}
	if rerr == nil && r.ProtoAtLeast(1, 1) && len(hdr["Content-Length"]) > 0 &&
		len(hdr["Transfer-Encoding"]) > 0 {
		return "a request with both Content-Length and Transfer-Encoding is refused", "400",
			"400 Bad Request", ""
	}
	if strings.HasPrefix(answers, "HTTP/1.1 301 ") || strings.HasPrefix(answers, "HTTP/1.0 301 ") {
		return "routes are exact paths: no redirect to a cleaned path", "404", "404 page not found\n", ""
	}
	if end == "waits" {
		res, err := http.ReadResponse(bufio.NewReader(strings.NewReader(answers)), nil)
		if err == nil && res.StatusCode >= 200 && res.Close {
			body, _ := io.ReadAll(res.Body)
			return "answered with Connection: close before its body came: the connection closes " +
					"rather than wait for a body the client need not send",
				fmt.Sprintf("%d", res.StatusCode), string(body), "closed"
		}
	}
	return "", "", "", ""
}

// Errors of Go's request reader that come after the head has been read.
func semanticError(err error) bool {
	for _, p := range []string{"too many Host headers", "unsupported transfer encoding",
		"bad Content-Length", "http: message cannot contain multiple Content-Length headers"} {
		if strings.HasPrefix(err.Error(), p) {
			return true
		}
	}
	return false
}

type row struct {
	name, req, answers, end, departure, ourStatus, ourBody, ourEnd string
}

// Sends each request three times, side by side; false for a request whose
// answers differ between the sends.
func runAll(addr string, reqs []string) ([][2]string, []bool) {
	type result struct{ answers, end string }
	results := make([][3]result, len(reqs))
	var wg sync.WaitGroup
	work := make(chan [2]int)
	for w := 0; w < 64; w++ {
		wg.Add(1)
		go func() {
			defer wg.Done()
			for job := range work {
				a, e := send(addr, reqs[job[0]])
				results[job[0]][job[1]] = result{a, e}
			}
		}()
	}
	for k := 0; k < 3; k++ {
		for i := range reqs {
			work <- [2]int{i, k}
		}
	}
	close(work)
	wg.Wait()
	out := make([][2]string, len(reqs))
	stable := make([]bool, len(reqs))
	for i, r := range results {
		out[i] = [2]string{r[0].answers, r[0].end}
		stable[i] = r[0] == r[1] && r[1] == r[2]
	}
	return out, stable
}

func field(s string) string {
	if s == "" {
		return "-"
	}
	return hex.EncodeToString([]byte(s))
}

func main() {
	srv := &http.Server{
		Handler:           newMux(),
		ReadHeaderTimeout: 5 * time.Second,
		ErrorLog:          log.New(io.Discard, "", 0),
	}
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		panic(err)
	}
	go srv.Serve(ln)
	addr := ln.Addr().String()

	var rows []row
	var reqs []string
	for _, h := range handRows() {
		req := h.req
		if !h.held {
			req += next
		}
		rows = append(rows, row{name: h.name, req: req, departure: h.departure, ourStatus: h.ourStatus,
			ourBody: h.ourBody, ourEnd: h.ourEnd})
		reqs = append(reqs, req)
	}
	hand := len(rows)
	// Mutants: each base in turn, one or two mutations, until the wanted
	// number is stable. Candidates are made in rounds so that which ones
	// are kept does not depend on timing.
	rng := rand.New(rand.NewSource(65))
	const wanted = 420
	seen := map[string]bool{}
	for _, r := range reqs {
		seen[r] = true
	}
	var dropped int
	for mutants := 0; mutants < wanted; {
		var cand []row
		var creqs []string
		for len(cand) < wanted-mutants {
			b := bases[len(cand)%len(bases)]
			head, what := mutate(rng, b.head)
			if rng.Intn(3) == 0 {
				var more string
				head, more = mutate(rng, head)
				what += "; " + more
			}
			req := head + b.body + next
			if seen[req] || head == b.head {
				continue
			}
			seen[req] = true
			cand = append(cand, row{name: fmt.Sprintf("%s mutant: %s", b.name, what), req: req})
			creqs = append(creqs, req)
		}
		res, stable := runAll(addr, creqs)
		for i := range cand {
			if !stable[i] {
				dropped++
				continue
			}
			cand[i].answers, cand[i].end = res[i][0], res[i][1]
			rows = append(rows, cand[i])
			mutants++
		}
	}
	res, stable := runAll(addr, reqs)
	for i := 0; i < hand; i++ {
		if !stable[i] {
			fmt.Fprintf(os.Stderr, "unstable hand row: %s\n", rows[i].name)
			os.Exit(1)
		}
		rows[i].answers, rows[i].end = res[i][0], res[i][1]
	}
	for i := range rows {
		if rows[i].departure != "" {
			continue
		}
		rows[i].departure, rows[i].ourStatus, rows[i].ourBody, rows[i].ourEnd =
			departureOf(rows[i].req, rows[i].answers, rows[i].end)
	}
	fmt.Fprintf(os.Stderr, "%d rows (%d by hand), %d unstable mutants left out\n", len(rows), hand, dropped)
	w := bufio.NewWriter(os.Stdout)
	for i, r := range rows {
		name := fmt.Sprintf("%03d %s", i, r.name)
		fmt.Fprintln(w, strings.Join([]string{field("request"), field(name), field(r.req), field(r.answers),
			field(r.end), field(r.departure), field(r.ourStatus), field(r.ourBody), field(r.ourEnd)}, "\t"))
	}
	w.Flush()
}
