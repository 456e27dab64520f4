// Prints what Go 1.19's net/http server does at four edges of a connection,
// set up as the agent's server is (ReadHeaderTimeout 5 s, nothing else), for
// tests/net/http/server_test.cpp:
//
//   - idle: when a connection that sends nothing more (or half a head) is
//     closed, in whole seconds from the end of the last answer (from the
//     connection's start when it has had none);
//
//   - crlf: the status lines answered to requests sent at once, with blank
//     line ends between them;
//
//   - chunk: what a handler reads of a chunked body (or its error), and
//     whether an answer comes while the client keeps the connection open;
//
//   - stop: when a connection is closed after Shutdown begins, in whole
//     seconds, and what it is answered.
//
//     cd testdata/go/server_edges && go run gen.go > edges.txt
//
// Each line is one case: a kind and tab-separated fields, every field as
// hexadecimal bytes; "-" stands for an empty field. Everything runs on
// 127.0.0.1. The cases run side by side, each on its own server, and are
// printed in their order.
package main

import (
	"context"
	"encoding/hex"
	"fmt"
	"io"
	"math"
	"net"
	"net/http"
	"regexp"
	"strconv"
	"strings"
	"sync"
	"time"
)

func field(s string) string {
	if s == "" {
		return "-"
	}
	return hex.EncodeToString([]byte(s))
}

func row(kind string, fields ...string) string {
	out := []string{field(kind)}
	for _, f := range fields {
		out = append(out, field(f))
	}
	return strings.Join(out, "\t")
}

const get = "GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"
const post = "POST /score HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc"
const chunkedHead = "POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"

// The server as the agent sets it up. /score reads the whole body and
// answers what it read and how the read ended; every other path "ok".
func newServer() (*http.Server, string) {
	srv := &http.Server{
		ReadHeaderTimeout: 5 * time.Second,
		Handler: http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
			if r.URL.Path != "/score" {
				w.Write([]byte("ok"))
				return
			}
			body, err := io.ReadAll(r.Body)
			res := "ok"
			if err != nil {
				res = err.Error()
			}
			fmt.Fprintf(w, "body=%q err=%s", body, res)
		}),
	}
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		panic(err)
	}
	go srv.Serve(ln)
	return srv, ln.Addr().String()
}

func dial(addr string) net.Conn {
	c, err := net.Dial("tcp", addr)
	if err != nil {
		panic(err)
	}
	return c
}

// Reads one answer whose body has a Content-Length.
func readAnswer(c net.Conn) string {
	c.SetReadDeadline(time.Now().Add(3 * time.Second))
	var got []byte
	buf := make([]byte, 4096)
	for {
		if end := strings.Index(string(got), "\r\n\r\n"); end >= 0 {
			head := string(got[:end])
			n := 0
			for _, l := range strings.Split(head, "\r\n") {
				if strings.HasPrefix(strings.ToLower(l), "content-length: ") {
					n, _ = strconv.Atoi(l[len("content-length: "):])
				}
			}
			if len(got) >= end+4+n {
				return string(got[:end+4+n])
			}
		}
		k, err := c.Read(buf)
		got = append(got, buf[:k]...)
		if err != nil {
			return string(got)
		}
	}
}

// Seconds until the peer closes, rounded to whole ones ("open" after 9 s),
// and what came before the close.
func secondsToClose(c net.Conn, from time.Time) (string, string) {
	c.SetReadDeadline(from.Add(9 * time.Second))
	var got []byte
	buf := make([]byte, 4096)
	for {
		n, err := c.Read(buf)
		got = append(got, buf[:n]...)
		if err != nil {
			if ne, ok := err.(net.Error); ok && ne.Timeout() {
				return "open", string(got)
			}
			return strconv.Itoa(int(math.Round(time.Since(from).Seconds()))), string(got)
		}
	}
}

var statusLine = regexp.MustCompile(`HTTP/1\.1 [0-9]{3} [^\r]*`)

// The status lines of the answers, joined by "|".
func statusLines(answer string) string {
	return strings.Join(statusLine.FindAllString(answer, -1), "|")
}

// idle: name, what is sent first ("-": nothing), seconds later, what is
// sent then ("-": nothing), seconds to the close from the end of the first
// answer (or from the start), the status lines answered after the first.
var idleCases = []struct {
	name, first string
	after       int
	then        string
}{
	{"keep-alive, nothing more", get, 0, ""},
	{"keep-alive, half a head after 3 s", get, 3, "GET /healthz HTTP/1.1\r\nHo"},
	{"keep-alive after a post, a line end after 3 s", post, 3, "\r\n"},
	{"first request, nothing", "", 0, ""},
	{"first request, half a head after 3 s", "", 3, "GET /healthz HTTP/1.1\r\nHo"},
	{"first request, a whole line after 3 s", "", 3, "GET /healthz HTTP/1.1\r\n"},
	{"keep-alive, half a request line after 3 s", get, 3, "GET /hea"},
}

func idleRow(i int) string {
	ic := idleCases[i]
	srv, addr := newServer()
	defer srv.Close()
	c := dial(addr)
	defer c.Close()
	from := time.Now()
	if ic.first != "" {
		c.Write([]byte(ic.first))
		readAnswer(c)
		from = time.Now()
	}
	if ic.then != "" {
		time.Sleep(time.Duration(ic.after) * time.Second)
		c.Write([]byte(ic.then))
	}
	closed, answer := secondsToClose(c, from)
	return row("idle", ic.name, ic.first, strconv.Itoa(ic.after), ic.then, closed, statusLines(answer))
}

// crlf: name, the bytes sent at once, the status lines answered.
var crlfCases = []struct{ name, req string }{
	{"post, crlf, get", post + "\r\n" + get},
	{"post, two crlf, get", post + "\r\n\r\n" + get},
	{"post, five cr or lf, get", post + "\r\n\r\n\r" + get},
	{"post, four lf, get", post + "\n\n\n\n" + get},
	{"post, four cr, get", post + "\r\r\r\r" + get},
	{"post, five lf, get", post + "\n\n\n\n\n" + get},
	{"chunked post, crlf, get", chunkedHead + "3\r\nabc\r\n0\r\n\r\n" + "\r\n" + get},
	{"get, crlf, get", get + "\r\n" + get},
	{"put, crlf, get", strings.Replace(post, "POST", "PUT", 1) + "\r\n" + get},
	{"post, crlf, post, crlf, get", post + "\r\n" + post + "\r\n" + get},
	{"post, get, crlf, get", post + get + "\r\n" + get},
	{"crlf before the first request", "\r\n" + get},
}

func crlfRow(i int) string {
	cc := crlfCases[i]
	srv, addr := newServer()
	defer srv.Close()
	c := dial(addr)
	defer c.Close()
	c.Write([]byte(cc.req))
	c.(*net.TCPConn).CloseWrite()
	c.SetReadDeadline(time.Now().Add(3 * time.Second))
	answer, _ := io.ReadAll(c)
	return row("crlf", cc.name, cc.req, statusLines(string(answer)))
}

// chunk: name, the body after the chunked head, the handler's answer body
// ("-": none within a second while the connection stays open), the
// status line.
var chunkCases = []struct{ name, body string }{
	{"plain", "3\r\nabc\r\n0\r\n\r\n"},
	{"blank after the size", "3 \r\nabc\r\n0\r\n\r\n"},
	{"blanks after the size", "3  \r\nabc\r\n0 \r\n\r\n"},
	{"tab after the size", "3\t\r\nabc\r\n0\r\n\r\n"},
	{"bare lf after the size", "3\nabc\r\n0\n\r\n"},
	{"cr cr lf after the size", "3\r\r\nabc\r\n0\r\n\r\n"},
	{"blank before the size", " 3\r\nabc\r\n0\r\n\r\n"},
	{"extension", "3;a=b\r\nabc\r\n0\r\n\r\n"},
	{"blank before an extension", "3 ;a=b\r\nabc\r\n0\r\n\r\n"},
	{"empty extension", "3;\r\nabc\r\n0\r\n\r\n"},
	{"upper-case hex", "A\r\n0123456789\r\n0\r\n\r\n"},
	{"leading zeros", "0003\r\nabc\r\n0\r\n\r\n"},
	{"sixteen digits", "0000000000000003\r\nabc\r\n0\r\n\r\n"},
	{"seventeen digits", "00000000000000003\r\nabc\r\n0\r\n\r\n"},
	{"empty size", "\r\nabc\r\n0\r\n\r\n"},
	{"bare lf after the data", "3\r\nabc\n0\r\n\r\n"},
	{"trailer", "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n"},
	{"size line of 4,094 bytes", "3" + strings.Repeat(" ", 4091) + "\r\nabc\r\n0\r\n\r\n"},
	{"size line of 4,095 bytes", "3" + strings.Repeat(" ", 4092) + "\r\nabc\r\n0\r\n\r\n"},
	{"size line of 4,096 bytes", "3" + strings.Repeat(" ", 4093) + "\r\nabc\r\n0\r\n\r\n"},
	{"no line end at all", strings.Repeat("a", 5000)},
	{"no line end after a size", "3" + strings.Repeat(" ", 5000)},
}

func chunkRow(i int) string {
	cc := chunkCases[i]
	srv, addr := newServer()
	defer srv.Close()
	c := dial(addr)
	defer c.Close()
	c.Write([]byte(chunkedHead + cc.body))
	answer := readAnswer(c)
	status, body := "", ""
	if end := strings.Index(answer, "\r\n\r\n"); end >= 0 {
		status = answer[:strings.Index(answer, "\r\n")]
		body = answer[end+4:]
	}
	return row("chunk", cc.name, cc.body, status, body)
}

// stop: name, what is sent before Shutdown ("-": nothing), what is sent a
// second after it began ("-": nothing), seconds from the Shutdown to the
// close, the status lines answered after the Shutdown.
var stopCases = []struct{ name, before, after string }{
	{"keep-alive, idle", get, ""},
	{"keep-alive, half a head", get + "GET /healthz HTTP/1.1\r\nHo", ""},
	{"keep-alive, half a head completed later", get + "GET /healthz HTTP/1.1\r\nHo", "st: localhost\r\n\r\n"},
	{"keep-alive after a post, a line end", post + "\r\n", ""},
	{"first request, nothing", "", ""},
	{"first request, nothing, then a head", "", get},
	{"first request, half a head", "GET /healthz HTTP/1.1\r\nHo", ""},
	{"first request, half a head completed later", "GET /healthz HTTP/1.1\r\nHo", "st: localhost\r\n\r\n"},
}

func stopRow(i int) string {
	sc := stopCases[i]
	srv, addr := newServer()
	c := dial(addr)
	defer c.Close()
	if sc.before != "" {
		c.Write([]byte(sc.before))
		if strings.HasPrefix(sc.before, get) || strings.HasPrefix(sc.before, post) {
			readAnswer(c)
		}
	}
	time.Sleep(200 * time.Millisecond)
	from := time.Now()
	go srv.Shutdown(context.Background())
	var answer []byte
	done := make(chan string)
	go func() {
		c.SetReadDeadline(from.Add(9 * time.Second))
		buf := make([]byte, 4096)
		for {
			n, err := c.Read(buf)
			answer = append(answer, buf[:n]...)
			if err != nil {
				if ne, ok := err.(net.Error); ok && ne.Timeout() {
					done <- "open"
					return
				}
				done <- strconv.Itoa(int(math.Round(time.Since(from).Seconds())))
				return
			}
		}
	}()
	if sc.after != "" {
		time.Sleep(time.Second)
		c.Write([]byte(sc.after))
	}
	closed := <-done
	return row("stop", sc.name, sc.before, sc.after, closed, statusLines(string(answer)))
}

func main() {
	var jobs []func() string
	for i := range idleCases {
		i := i
		jobs = append(jobs, func() string { return idleRow(i) })
	}
	for i := range crlfCases {
		i := i
		jobs = append(jobs, func() string { return crlfRow(i) })
	}
	for i := range chunkCases {
		i := i
		jobs = append(jobs, func() string { return chunkRow(i) })
	}
	for i := range stopCases {
		i := i
		jobs = append(jobs, func() string { return stopRow(i) })
	}
	rows := make([]string, len(jobs))
	var wg sync.WaitGroup
	for i, job := range jobs {
		wg.Add(1)
		go func(i int, job func() string) {
			defer wg.Done()
			rows[i] = job()
		}(i, job)
	}
	wg.Wait()
	for _, r := range rows {
		fmt.Println(r)
	}
}
