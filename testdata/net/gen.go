// Prints what Go's net and net/http do at the agent's HTTP edges, for the
// network tests: the listener's address rules, the client's refusals and
// failure texts, and the server's answers to raw requests.
//
//	go run gen.go > expected.txt
//
// Each line is one case: a kind and tab-separated fields, every field as
// hexadecimal bytes (so any byte survives); "-" stands for an empty field.
// Everything runs on loopback; ports that the run picks are written as
// PORT (the server's), and as LPORT (the client's own end).
package main

import (
	"bufio"
	"context"
	"encoding/hex"
	"errors"
	"fmt"
	"io"
	"net"
	"net/http"
	"net/http/httptest"
	"os"
	"regexp"
	"strconv"
	"strings"
	"time"
)

func field(s string) string {
	if s == "" {
		return "-"
	}
	return hex.EncodeToString([]byte(s))
}

func row(kind string, fields ...string) {
	out := []string{field(kind)}
	for _, f := range fields {
		out = append(out, field(f))
	}
	fmt.Println(strings.Join(out, "\t"))
}

func errText(err error) string {
	if err == nil {
		return "ok"
	}
	return err.Error()
}

// Listener addresses: the error text, or "ok" and the listener's address.
var listenCases = []string{
	"127.0.0.1:0",
	"127.0.0.1:",
	"127.0.0.1:+0",
	"[::1]:0",
	":0",
	"0.0.0.0:0",
	"[::]:0",
	"localhost:0",
	"127.0.0.1:99999",
	"127.0.0.1:131073",
	"127.0.0.1:65536",
	"127.0.0.1:-1",
	"127.0.0.1:99999999999999999999",
	"[::1]:99999",
	"bad",
	"127.0.0.1",
	"[::1]",
	"::1:80",
	"[::1",
	"[::1]x:80",
	"a[b:80",
	"a]b:80",
	"127.0.0.1:nosuchservice",
	"127.0.0.1:0x50",
	"192.0.2.1:0",
}

// Port texts as the listener reads them (no socket opened).
var portCases = []string{
	"0", "80", "+80", "-0", "65535", "65536", "-1", "",
	"http", "HTTP", "https", "ssh", "domain", "Http", "nosuchservice", "8o",
}

func listenRows() {
	for _, addr := range listenCases {
		ln, err := net.Listen("tcp", addr)
		if err != nil {
			row("listen", addr, err.Error())
			continue
		}
		a := ln.Addr().(*net.TCPAddr)
		got := strings.Replace(a.String(), ":"+strconv.Itoa(a.Port), ":PORT", 1)
		ln.Close()
		row("listen", addr, "ok "+got)
	}
	for _, p := range portCases {
		port, err := net.DefaultResolver.LookupPort(context.Background(), "tcp", p)
		if err != nil {
			row("port", p, "err "+err.Error())
		} else {
			row("port", p, strconv.Itoa(port))
		}
	}
}

// Header values and names a request refuses before it dials.
var headerValueCases = []string{
	"Basic abc",
	"Basic a\r\nX-Evil: injected",
	"a\nb",
	"a\rb",
	"a\x00b",
	"a\tb",
	"a\x7fb",
	"a\x01b",
	"caf\xc3\xa9",
	"\xff",
	" lead and trail ",
	"",
}

var headerNameCases = []string{
	"X-Good",
	"Bad Name",
	"X:Y",
	"X\x00",
	"Ünicode",
}

func clientRows() {
	c := &http.Client{Timeout: 2 * time.Second}
	for _, v := range headerValueCases {
		req, _ := http.NewRequest("POST", "http://127.0.0.1:1/hook", strings.NewReader("{}"))
		req.Header.Set("Authorization", v)
		_, err := c.Do(req)
		row("headervalue", "Authorization", v, errText(err))
	}
	for _, n := range headerNameCases {
		req, _ := http.NewRequest("POST", "http://127.0.0.1:1/hook", strings.NewReader("{}"))
		req.Header[n] = []string{"v"}
		_, err := c.Do(req)
		row("headername", n, errText(err))
	}
}

// Request URLs in error texts, URL.Redacted and the request line's URI.
var redactCases = []string{
	"http://user:secret@127.0.0.1:1/hook",
	"http://user@127.0.0.1:1/hook",
	"http://user:@127.0.0.1:1/hook",
	"http://us%65r:p%40ss@127.0.0.1:1/a b?x=1#frag",
	"http://127.0.0.1:1/a b",
	"http://127.0.0.1:1/%C3%A9{|}^`",
	"http://127.0.0.1:1/\xc3\xa9{|}^`",
	"http://127.0.0.1:1",
	"http://127.0.0.1:1?q=a b",
	"http://127.0.0.1:1/a/../b/./c",
	"http://127.0.0.1:1/a%2Fb",
}

func redactRows() {
	c := &http.Client{Timeout: 2 * time.Second}
	for _, raw := range redactCases {
		req, err := http.NewRequest("POST", raw, strings.NewReader("{}"))
		if err != nil {
			row("redact", raw, "parse "+err.Error(), "", "")
			continue
		}
		_, err = c.Do(req)
		row("redact", raw, errText(err), req.URL.Redacted(), req.URL.RequestURI())
	}
}

// A server that answers each connection with a script: what it writes,
// then how it ends the connection.
func scripted(handle func(net.Conn)) (string, func()) {
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		panic(err)
	}
	go func() {
		for {
			c, err := ln.Accept()
			if err != nil {
				return
			}
			go handle(c)
		}
	}()
	return ln.Addr().String(), func() { ln.Close() }
}

func readRequest(c net.Conn) {
	br := bufio.NewReader(c)
	req, err := http.ReadRequest(br)
	if err == nil {
		io.Copy(io.Discard, req.Body)
	}
}

func reset(c net.Conn) {
	c.(*net.TCPConn).SetLinger(0)
	c.Close()
}

var clientEnd = regexp.MustCompile(`127\.0\.0\.1:[0-9]+->`)

func normalize(s, addr string) string {
	_, port, _ := net.SplitHostPort(addr)
	s = clientEnd.ReplaceAllString(s, "127.0.0.1:LPORT->")
	return strings.ReplaceAll(s, ":"+port, ":PORT")
}

type failureCase struct {
	name    string
	method  string
	path    string
	timeout time.Duration
	handle  func(net.Conn)
	// follow redirects (the default client) or stop at the first answer
	follow bool
}

var failureCases = []failureCase{
	{name: "awaiting headers", method: "POST", path: "/slow", timeout: 300 * time.Millisecond,
		handle: func(c net.Conn) { readRequest(c); time.Sleep(2 * time.Second); c.Close() }},
	{name: "closed before answer", method: "POST", path: "/hook", timeout: 2 * time.Second,
		handle: func(c net.Conn) { readRequest(c); c.Close() }},
	{name: "reset before answer", method: "POST", path: "/hook", timeout: 2 * time.Second,
		handle: func(c net.Conn) { readRequest(c); reset(c) }},
	{name: "closed inside header", method: "POST", path: "/hook", timeout: 2 * time.Second,
		handle: func(c net.Conn) { readRequest(c); c.Write([]byte("HTTP/1.1 200 OK\r\nContent-")); c.Close() }},
	{name: "malformed status line", method: "POST", path: "/hook", timeout: 2 * time.Second,
		handle: func(c net.Conn) { readRequest(c); c.Write([]byte("garbage\r\n\r\n")); c.Close() }},
	{name: "redirect loop", method: "POST", path: "/loop", timeout: 2 * time.Second, follow: true,
		handle: func(c net.Conn) {
			br := bufio.NewReader(c)
			for {
				req, err := http.ReadRequest(br)
				if err != nil {
					c.Close()
					return
				}
				io.Copy(io.Discard, req.Body)
				c.Write([]byte("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n"))
			}
		}},
}

type bodyCase struct {
	name    string
	timeout time.Duration
	handle  func(net.Conn)
}

var bodyCases = []bodyCase{
	{name: "body cut by close", timeout: 2 * time.Second,
		handle: func(c net.Conn) {
			readRequest(c)
			c.Write([]byte("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"))
			c.Close()
		}},
	{name: "body reset", timeout: 2 * time.Second,
		handle: func(c net.Conn) {
			readRequest(c)
			c.Write([]byte("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"))
			time.Sleep(100 * time.Millisecond)
			reset(c)
		}},
	{name: "body time-out", timeout: 300 * time.Millisecond,
		handle: func(c net.Conn) {
			readRequest(c)
			c.Write([]byte("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"))
			time.Sleep(2 * time.Second)
			c.Close()
		}},
	{name: "chunked cut by close", timeout: 2 * time.Second,
		handle: func(c net.Conn) {
			readRequest(c)
			c.Write([]byte("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"))
			c.Close()
		}},
}

func failureRows() {
	c := &http.Client{Timeout: 2 * time.Second}
	// Nothing listens on port 1 of loopback.
	_, err := c.Post("http://127.0.0.1:1/hook", "application/json", strings.NewReader("{}"))
	row("failure", "connection refused", "POST", "http://127.0.0.1:1/hook", errText(err))
	_, err = c.Post("http://127.0.0.1:99999/hook", "application/json", strings.NewReader("{}"))
	row("failure", "invalid port", "POST", "http://127.0.0.1:99999/hook", errText(err))
	// Name resolution and TLS failures as the client wraps them; the
	// resolver's own cause is the system's ("no such host" when the name
	// does not exist).
	dnsErr := &net.OpError{Op: "dial", Net: "tcp", Err: &net.DNSError{
		Err: "no such host", Name: "nosuch.invalid", IsNotFound: true}}
	row("failure", "name resolution", "POST", "http://nosuch.invalid/hook",
		(&urlError{"Post", "http://nosuch.invalid/hook", dnsErr}).Error())

	for _, fc := range failureCases {
		addr, stop := scripted(fc.handle)
		client := &http.Client{Timeout: fc.timeout}
		if !fc.follow {
			client.CheckRedirect = func(*http.Request, []*http.Request) error { return http.ErrUseLastResponse }
		}
		url := "http://" + addr + fc.path
		req, _ := http.NewRequest(fc.method, url, strings.NewReader("{}"))
		resp, err := client.Do(req)
		if resp != nil {
			resp.Body.Close()
		}
		row("failure", fc.name, fc.method, normalize(url, addr), normalize(errText(err), addr))
		stop()
	}

	for _, bc := range bodyCases {
		addr, stop := scripted(bc.handle)
		client := &http.Client{Timeout: bc.timeout}
		url := "http://" + addr + "/hook"
		resp, err := client.Post(url, "application/json", strings.NewReader("{}"))
		if err != nil {
			row("bodyfailure", bc.name, "header "+normalize(err.Error(), addr))
			stop()
			continue
		}
		body, err := io.ReadAll(resp.Body)
		resp.Body.Close()
		row("bodyfailure", bc.name, normalize(errText(err), addr), string(body))
		stop()
	}

	// TLS: a server whose certificate the client's roots do not know, and
	// a plain HTTP server spoken to with https.
	ts := httptest.NewTLSServer(http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {}))
	url := ts.URL + "/hook"
	_, err = c.Post(url, "application/json", strings.NewReader("{}"))
	row("failure", "unknown authority", "POST", normalize(url, ts.Listener.Addr().String()),
		normalize(errText(err), ts.Listener.Addr().String()))
	ts.Close()
	hs := httptest.NewServer(http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {}))
	url = strings.Replace(hs.URL, "http://", "https://", 1) + "/hook"
	_, err = c.Post(url, "application/json", strings.NewReader("{}"))
	row("failure", "http answer to https", "POST", normalize(url, hs.Listener.Addr().String()),
		normalize(errText(err), hs.Listener.Addr().String()))
	hs.Close()
}

// Answers that are not HTTP, or not well-formed HTTP: what the client
// reads of them. Each connection gets one answer and is then held open,
// so that only what was written counts, not how the connection ends.
var malformedAnswers = []struct{ name, answer string }{
	{"no blank in the status line", "garbage\r\n\r\n"},
	{"banner of another protocol", "SSH-2.0-OpenSSH_9.2p1\r\n"},
	{"empty first line", "\r\n"},
	{"version alone", "HTTP/1.1\r\n\r\n"},
	{"four-digit status", "HTTP/1.1 2000 OK\r\n\r\n"},
	{"status not a number", "HTTP/1.1 abc OK\r\n\r\n"},
	{"negative status", "HTTP/1.1 -12 OK\r\n\r\n"},
	{"status of another protocol", "220 smtp.example ready\r\n"},
	{"words with a blank", "garb age\r\n"},
	{"bad version", "HTTP/9 200 OK\r\n\r\n"},
	{"version without a dot", "HTTP/1x1 200 OK\r\n\r\n"},
	{"header line without colon", "HTTP/1.1 200 OK\r\nbad header\r\nContent-Length: 0\r\n\r\n"},
	{"header begins with a blank", "HTTP/1.1 200 OK\r\n X: y\r\nContent-Length: 0\r\n\r\n"},
	{"bad content length", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n"},
	{"two content lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
	{"missing colon after a folded line", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\nbad\r\n\r\n"},
	{"line feeds alone accepted", "HTTP/1.1 204 No Content\nX: y\n\n"},
	{"gzip transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n"},
	{"two transfer codings", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
	{"HTTP/1.0 ignores the transfer coding", "HTTP/1.0 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 0\r\n\r\n"},
	{"chunked overrides a bad length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: abc\r\n\r\n0\r\n\r\n"},
	{"two-digit status accepted", "HTTP/1.1 099 Odd\r\nContent-Length: 0\r\n\r\n"},
	{"status 600 accepted", "HTTP/1.1 600 Odd\r\nContent-Length: 0\r\n\r\n"},
	{"status without reason accepted", "HTTP/1.1 204\r\n\r\n"},
	{"two blanks accepted", "HTTP/1.1  204 No Content\r\n\r\n"},
}

func malformedRows() {
	for _, m := range malformedAnswers {
		answer := m.answer
		addr, stop := scripted(func(c net.Conn) {
			readRequest(c)
			c.Write([]byte(answer))
			time.Sleep(3 * time.Second)
			c.Close()
		})
		client := &http.Client{Timeout: 2 * time.Second, Transport: &http.Transport{DisableKeepAlives: true}}
		url := "http://" + addr + "/hook"
		resp, err := client.Post(url, "application/json", strings.NewReader("{}"))
		got := ""
		if err != nil {
			got = normalize(err.Error(), addr)
		} else {
			got = "status " + strconv.Itoa(resp.StatusCode)
			resp.Body.Close()
		}
		row("malformed", m.name, answer, got)
		stop()
	}
}

// Request lines as Go's client writes them: the request URI of the URL,
// its query as given (a blank or a byte above 0x7f is sent raw).
var requestLineCases = []string{
	"/hook?q=a b",
	"/hook?q=a b&r=c  d",
	"/a b?q=a b",
	"/hook?q=\xc3\xa9",
	"/hook?q=<\"'>{}|\\^`",
	"/hook?q=a%20b+c",
	"/hook?q=a#frag b",
	"/hook?",
	"/hook?q=%zz",
	"?q=a b",
}

func requestLineRows() {
	for _, path := range requestLineCases {
		lines := make(chan string, 1)
		addr, stop := scripted(func(c net.Conn) {
			br := bufio.NewReader(c)
			line, _ := br.ReadString('\n')
			lines <- strings.TrimRight(line, "\r\n")
			c.Write([]byte("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"))
			c.Close()
		})
		client := &http.Client{Timeout: 2 * time.Second}
		resp, err := client.Post("http://"+addr+path, "application/json", strings.NewReader("{}"))
		got := ""
		if err != nil {
			got = "error " + normalize(err.Error(), addr)
		} else {
			resp.Body.Close()
			got = <-lines
		}
		row("requestline", path, got)
		stop()
	}
}

// url.Error's text, for the case that cannot be produced on loopback.
type urlError struct {
	op, url string
	err     error
}

func (e *urlError) Error() string { return fmt.Sprintf("%s %q: %s", e.op, e.url, e.err) }

// Status texts as Go's server writes them on the status line.
func statusRows() {
	for code := 100; code < 600; code++ {
		if t := http.StatusText(code); t != "" {
			row("status", strconv.Itoa(code), t)
		}
	}
	for _, unix := range []int64{0, 1700000000, 1781565654} {
		row("date", strconv.FormatInt(unix, 10), time.Unix(unix, 0).UTC().Format(http.TimeFormat))
	}
}

// Raw requests to a Go server: the answer without its Date line, and what
// the handler read of the body (or its error).
var rawCases = []struct{ name, req string }{
	{"gzip transfer encoding",
		"POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: gzip\r\n\r\n"},
	{"gzip then chunked",
		"POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"},
	{"te chunked twice",
		"POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
	{"te identity",
		"POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: identity\r\n\r\n"},
	{"te chunked then gzip",
		"POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n"},
	{"te chunked in capitals",
		"POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding:  Chunked \r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
	{"absolute target",
		"GET http://evil.example/healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"},
	{"absolute target with port",
		"GET http://127.0.0.1:8787/healthz HTTP/1.1\r\nHost: evil.example\r\n\r\n"},
	{"body cut by close",
		"POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\nabc"},
	{"bad chunk length",
		"POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"},
	{"chunk without line end",
		"POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXX\r\n0\r\n\r\n"},
	{"chunked cut by close",
		"POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"},
	{"header value too long",
		"GET /healthz HTTP/1.1\r\nHost: localhost\r\nX-Big: " + strings.Repeat("a", 1<<20+8192) + "\r\n\r\n"},
	{"status line",
		"GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"},
	{"error writer", "GET /refuse HTTP/1.1\r\nHost: localhost\r\n\r\n"},
	{"json writer", "GET /json HTTP/1.1\r\nHost: localhost\r\n\r\n"},
	{"sniffed with close", "GET /plain HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"},
	{"http/1.0 keep-alive", "GET /plain HTTP/1.0\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n"},
}

func rawServerRows() {
	var handled = make(chan string, 1)
	srv := &http.Server{Handler: http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		switch r.URL.Path {
		case "/refuse":
			http.Error(w, "POST only", http.StatusMethodNotAllowed)
			handled <- "refuse"
			return
		case "/json":
			w.Header().Set("Content-Type", "application/json")
			w.Write([]byte("{\"status\":\"ok\"}\n"))
			handled <- "json"
			return
		case "/plain":
			w.Header().Set("X-Extra", "1")
			w.Write([]byte("hello"))
			handled <- "plain"
			return
		}
		body, err := io.ReadAll(r.Body)
		handled <- "host=" + r.Host + " body=" + string(body) + " err=" + errText(err)
		w.WriteHeader(http.StatusRequestEntityTooLarge)
	})}
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		panic(err)
	}
	go srv.Serve(ln)
	for _, rc := range rawCases {
		c, err := net.Dial("tcp", ln.Addr().String())
		if err != nil {
			panic(err)
		}
		c.Write([]byte(rc.req))
		c.(*net.TCPConn).CloseWrite()
		c.SetReadDeadline(time.Now().Add(2 * time.Second))
		answer, _ := io.ReadAll(c)
		c.Close()
		var lines []string
		for _, l := range strings.SplitAfter(string(answer), "\r\n") {
			if strings.HasPrefix(l, "Date: ") {
				l = "Date: DATE\r\n"
			}
			lines = append(lines, l)
		}
		seen := "not run"
		select {
		case seen = <-handled:
		case <-time.After(200 * time.Millisecond):
		}
		row("rawserver", rc.name, rc.req, strings.Join(lines, ""), seen)
	}
	srv.Close()
}

func main() {
	listenRows()
	clientRows()
	redactRows()
	failureRows()
	malformedRows()
	requestLineRows()
	statusRows()
	rawServerRows()
	if len(os.Args) > 1 {
		fmt.Fprintln(os.Stderr, errors.New("no arguments expected"))
	}
}
