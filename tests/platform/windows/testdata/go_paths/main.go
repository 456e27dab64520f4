// Prints the expected values of the Windows path table (go_paths.inc):
// filepath.Clean, filepath.Dir and filepath.Join as Go 1.19 gives them on
// Windows. Made by make.sh (built for Windows, run under wine).
package main

import (
	"fmt"
	"path/filepath"
)

var paths = []string{
	"", ".", "..", "a", `a\b`, "a/b", `a\\b`, `a\.\b`, `a\..\b`, `a\b\..\..\..`, `..\..\a`,
	`a\`, `\`, "/", `\\`, `\a\..\..`, `C:`, `C:.`, `C:..`, `C:a\..\..`, `C:\`, `C:/`, `C:\a\..`,
	`C:\..`, `C:\a\b\`, `c:/a//b/./c/..`, `C:\ProgramData\Pelagrin`, `\\host\share`,
	`\\host\share\`, `\\host\share\a\..\..`, `\\host\share\a\\b`, `//host/share/x`, `\\host`,
	`\\host\`, `\\.\pipe\x`, `\\?\C:\a`, `a/../c:`, `a/../c:/b`, `./c:`, `x:y`, `a:b\c`,
	`\Device\HarddiskVolume3\Users`, `1:\a`,
}

var joins = [][2]string{
	{"", ""}, {"", "a"}, {"a", ""}, {"a", "b"}, {`a\`, "b"}, {"a", `\b`}, {`C:`, "a"},
	{`C:`, `\a`}, {`C:\`, "a"}, {`C:\ProgramData`, "Pelagrin"}, {`\`, `\host\share`},
	{`\\host\share`, "a"}, {"", `\\host\share`}, {`\`, `host\share`}, {"a", `..\..\b`},
	{`C:\a`, `..\..\b`}, {"a", "c:"}, {".", "c:x"},
}

func main() {
	fmt.Println("// Made by make.sh from main.go: Go 1.19's filepath on Windows. Do not edit.")
	fmt.Println("// {path, Clean, Dir}")
	fmt.Println("#define GO_PATH_ROWS \\")
	for _, p := range paths {
		fmt.Printf("  {%q, %q, %q}, \\\n", p, filepath.Clean(p), filepath.Dir(p))
	}
	fmt.Println()
	fmt.Println("// {dir, name, Join}")
	fmt.Println("#define GO_JOIN_ROWS \\")
	for _, j := range joins {
		fmt.Printf("  {%q, %q, %q}, \\\n", j[0], j[1], filepath.Join(j[0], j[1]))
	}
	fmt.Println()
}
