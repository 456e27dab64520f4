// Prints what Go's base64.StdEncoding.DecodeString gives for a set of
// inputs, one case a line: the input quoted, a tab, then "ok " and the
// decoded bytes quoted, or "err " and the error text.
// Run: go run gen_base64_cases.go > base64_cases.txt
package main

import (
	"encoding/base64"
	"fmt"
	"strconv"
)

func main() {
	inputs := []string{
		"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy",
		"Zm9v\r\nYmFy", "Zm9vYg=\n=", "\nZg==\n",
		"Z", "Zg", "Zg=", "Zm9", "Zg==Zg==", "=Zg=", "Z===", "Zg=a",
		"Zm9v!", "Zm 9v", "Zm9vY", "Zh==", "not base64", "Zm9vYmFy\n=",
	}
	for _, in := range inputs {
		out, err := base64.StdEncoding.DecodeString(in)
		if err != nil {
			fmt.Printf("%s\terr %s\n", strconv.Quote(in), err.Error())
		} else {
			fmt.Printf("%s\tok %s\n", strconv.Quote(in), strconv.Quote(string(out)))
		}
	}
}
