// Run: go run gen.go 300000 > /tmp/json_syntax.tsv, then
// build/release/bench/json/json_syntax_diff /tmp/json_syntax.tsv
//
// Random JSON-ish inputs with Go's answers: Unmarshal's syntax error (or
// "ok"), and Decoder.Decode's error on the first value (or "ok").
package main

import (
	"bufio"
	"bytes"
	"encoding/hex"
	"encoding/json"
	"errors"
	"fmt"
	"math/rand"
	"os"
	"strconv"
)

var seeds = []string{
	`{"a":[1,2.5e3,-0.1,true,false,null,"x\u00e9\n"],"b":{"c":{}},"d":[]}`,
	`[{"k":"v"},{"k":[[[]]]},"\ud83d\ude00",1e400,-0]`,
	`"\ud800" `, `{"x":"a\xffb"}`, ` 123 `, `[1,]`, `{"a" 1}`, `tru`, `nul`, `[-]`, `{"\u12":1}`,
}

const alphabet = "{}[]\",:.-+0123456789eEtrufalsn \t\n\r\\u/abx\x00\x01\xff\xc3\xa9"

func mutate(r *rand.Rand, s []byte) []byte {
	out := append([]byte(nil), s...)
	for k := r.Intn(4) + 1; k > 0; k-- {
		switch r.Intn(4) {
		case 0:
			if len(out) > 0 {
				i := r.Intn(len(out))
				out = append(out[:i], out[i+1:]...)
			}
		case 1:
			i := r.Intn(len(out) + 1)
			c := alphabet[r.Intn(len(alphabet))]
			out = append(out[:i], append([]byte{c}, out[i:]...)...)
		case 2:
			if len(out) > 0 {
				out[r.Intn(len(out))] = alphabet[r.Intn(len(alphabet))]
			}
		case 3:
			if len(out) > 1 {
				i := r.Intn(len(out))
				out = out[:i]
			}
		}
	}
	return out
}

func answer(err error) string {
	var se *json.SyntaxError
	if err == nil {
		return "ok"
	}
	if errors.As(err, &se) || err.Error() == "EOF" || err.Error() == "unexpected EOF" {
		return err.Error()
	}
	return "ok" // a type error (number range): the text reads
}

func main() {
	n, _ := strconv.Atoi(os.Args[1])
	r := rand.New(rand.NewSource(31))
	w := bufio.NewWriter(os.Stdout)
	for i := 0; i < n; i++ {
		in := mutate(r, []byte(seeds[r.Intn(len(seeds))]))
		var v interface{}
		u := answer(json.Unmarshal(in, &v))
		d := json.NewDecoder(bytes.NewReader(in))
		d.UseNumber()
		var f interface{}
		s := answer(d.Decode(&f))
		fmt.Fprintf(w, "%s\t%s\t%s\n", hex.EncodeToString(in), hex.EncodeToString([]byte(u)), hex.EncodeToString([]byte(s)))
	}
	w.Flush()
}
