// Command gen writes the image fixtures of the difference-hash tests and
// their expected hashes (hashes.txt), computed here independently of the
// agent: Go's own decoders and the hash arithmetic written out afresh.
//
// Run from this folder: go run gen.go
package main

import (
	"bytes"
	"fmt"
	"image"
	"image/color"
	"image/color/palette"
	"image/gif"
	"image/jpeg"
	"image/png"
	"math"
	"os"
	"sort"
)

// A deterministic pattern with structure at several scales.
func level(x, y, w, h, seed int) int {
	v := (x*255/w + (y*7+seed)%31*3 + ((x/3+y/2+seed)%5)*20) % 256
	return v
}

func fill(set func(x, y, v int), w, h, seed int) {
	for y := 0; y < h; y++ {
		for x := 0; x < w; x++ {
			set(x, y, level(x, y, w, h, seed))
		}
	}
}

func rgba(w, h, seed int) *image.RGBA {
	m := image.NewRGBA(image.Rect(0, 0, w, h))
	fill(func(x, y, v int) {
		m.SetRGBA(x, y, color.RGBA{uint8(v), uint8(255 - v), uint8((v * 3) % 256), 255})
	}, w, h, seed)
	return m
}

func encodePNG(m image.Image) []byte {
	var b bytes.Buffer
	if err := png.Encode(&b, m); err != nil {
		panic(err)
	}
	return b.Bytes()
}

func fixtures() map[string][]byte {
	out := map[string][]byte{}
	out["rgb8.png"] = encodePNG(rgba(61, 47, 1))
	{
		m := image.NewNRGBA(image.Rect(0, 0, 40, 33))
		fill(func(x, y, v int) {
			m.SetNRGBA(x, y, color.NRGBA{uint8(v), uint8(x * 6), uint8(y * 7), uint8(255 - (x*y)%200)})
		}, 40, 33, 2)
		out["nrgba8.png"] = encodePNG(m)
	}
	{
		m := image.NewGray(image.Rect(0, 0, 100, 20))
		fill(func(x, y, v int) { m.SetGray(x, y, color.Gray{uint8(v)}) }, 100, 20, 3)
		out["gray8.png"] = encodePNG(m)
	}
	{
		m := image.NewGray16(image.Rect(0, 0, 23, 50))
		fill(func(x, y, v int) { m.SetGray16(x, y, color.Gray16{uint16(v*257 + x*13)}) }, 23, 50, 4)
		out["gray16.png"] = encodePNG(m)
	}
	{
		m := image.NewRGBA64(image.Rect(0, 0, 30, 30))
		fill(func(x, y, v int) {
			m.SetRGBA64(x, y, color.RGBA64{uint16(v * 250), uint16(x * 2000), uint16(y * 1900), 0xffff})
		}, 30, 30, 5)
		out["rgb16.png"] = encodePNG(m)
	}
	{
		m := image.NewNRGBA64(image.Rect(0, 0, 19, 21))
		fill(func(x, y, v int) {
			m.SetNRGBA64(x, y, color.NRGBA64{uint16(v * 250), uint16(x * 3000), uint16(y * 2900), uint16(0xffff - x*y*100)})
		}, 19, 21, 6)
		out["nrgba16.png"] = encodePNG(m)
	}
	{
		m := image.NewPaletted(image.Rect(0, 0, 50, 37), palette.Plan9)
		fill(func(x, y, v int) { m.SetColorIndex(x, y, uint8(v)) }, 50, 37, 7)
		out["paletted.png"] = encodePNG(m)
		var b bytes.Buffer
		if err := gif.Encode(&b, m, nil); err != nil {
			panic(err)
		}
		out["paletted.gif"] = b.Bytes()
	}
	out["exact9x8.png"] = encodePNG(rgba(9, 8, 8))
	out["tiny3x2.png"] = encodePNG(rgba(3, 2, 9))
	{
		m := image.NewGray(image.Rect(0, 0, 64, 64))
		for i := range m.Pix {
			m.Pix[i] = 128
		}
		out["uniform.png"] = encodePNG(m)
	}
	{
		m := image.NewGray(image.Rect(0, 0, 90, 16))
		for y := 0; y < 16; y++ {
			for x := 0; x < 90; x++ {
				m.SetGray(x, y, color.Gray{uint8(x * 2)})
			}
		}
		out["brightening.png"] = encodePNG(m)
	}
	{
		// Large smooth areas: decoders that differ in their last bits still
		// agree on every comparison.
		m := image.NewRGBA(image.Rect(0, 0, 72, 64))
		for y := 0; y < 64; y++ {
			for x := 0; x < 72; x++ {
				v := 0
				if (x/8+y/8)%2 == 0 {
					v = 200
				}
				m.SetRGBA(x, y, color.RGBA{uint8(v), uint8(x * 3), uint8(v / 2), 255})
			}
		}
		var b bytes.Buffer
		if err := jpeg.Encode(&b, m, &jpeg.Options{Quality: 95}); err != nil {
			panic(err)
		}
		out["ycbcr420.jpg"] = append([]byte(nil), b.Bytes()...)
		g := image.NewGray(m.Bounds())
		for y := 0; y < 64; y++ {
			for x := 0; x < 72; x++ {
				g.SetGray(x, y, color.GrayModel.Convert(m.At(x, y)).(color.Gray))
			}
		}
		b.Reset()
		if err := jpeg.Encode(&b, g, &jpeg.Options{Quality: 95}); err != nil {
			panic(err)
		}
		out["gray.jpg"] = append([]byte(nil), b.Bytes()...)
	}
	return out
}

// ---- the hash ----

func tri(x float64) float64 {
	x = math.Abs(x)
	if x <= 1 {
		return 1 - x
	}
	return 0
}

type axis struct {
	taps  int
	first []int
	w     []int64
}

func weights(src, dst int, q float64) axis {
	scale := float64(src) / float64(dst)
	a := axis{taps: 2 * int(math.Max(math.Ceil(scale), 1))}
	factor := math.Min(1/scale, 1)
	for t := 0; t < dst; t++ {
		centre := scale*(float64(t)+0.5) - 0.5
		first := int(centre) - a.taps/2 + 1
		a.first = append(a.first, first)
		off := centre - float64(first)
		for k := 0; k < a.taps; k++ {
			a.w = append(a.w, int64(tri((off-float64(k))*factor)*q))
		}
	}
	return a
}

func clampIdx(i, n int) int {
	if i < 0 {
		return 0
	}
	if i > n-1 {
		return n - 1
	}
	return i
}

// samples: src[y][x][c]; wide selects 16-bit arithmetic.
func resize(src [][][]int64, wide bool) [][][]int64 {
	h, w, ch := len(src), len(src[0]), len(src[0][0])
	q, max := 256.0, int64(255)
	if wide {
		q, max = 65536.0, 65535
	}
	div := func(s, ws int64) int64 {
		if !wide {
			s, ws = int64(int32(s)), int64(int32(ws))
		}
		v := s / ws
		if v < 0 {
			return 0
		}
		if v > max {
			return max
		}
		return v
	}
	ax, ay := weights(w, 9, q), weights(h, 8, q)
	mid := make([][][]int64, h)
	for y := 0; y < h; y++ {
		mid[y] = make([][]int64, 9)
		for t := 0; t < 9; t++ {
			sum := make([]int64, ch)
			var ws int64
			for k := 0; k < ax.taps; k++ {
				wt := ax.w[t*ax.taps+k]
				if wt == 0 {
					continue
				}
				px := src[y][clampIdx(ax.first[t]+k, w)]
				for c := range sum {
					sum[c] += wt * px[c]
				}
				ws += wt
			}
			mid[y][t] = make([]int64, ch)
			for c := range sum {
				mid[y][t][c] = div(sum[c], ws)
			}
		}
	}
	out := make([][][]int64, 8)
	for u := 0; u < 8; u++ {
		out[u] = make([][]int64, 9)
		for t := 0; t < 9; t++ {
			sum := make([]int64, ch)
			var ws int64
			for k := 0; k < ay.taps; k++ {
				wt := ay.w[u*ay.taps+k]
				if wt == 0 {
					continue
				}
				px := mid[clampIdx(ay.first[u]+k, h)][t]
				for c := range sum {
					sum[c] += wt * px[c]
				}
				ws += wt
			}
			out[u][t] = make([]int64, ch)
			for c := range sum {
				out[u][t][c] = div(sum[c], ws)
			}
		}
	}
	return out
}

func ycc16(y, cb, cr int64) (uint32, uint32, uint32) {
	c := color.YCbCr{uint8(y), uint8(cb), uint8(cr)}
	r, g, b, _ := c.RGBA()
	return r, g, b
}

func grid(m image.Image) [8][9][3]uint32 {
	var out [8][9][3]uint32
	b := m.Bounds()
	w, h := b.Dx(), b.Dy()
	if w == 9 && h == 8 {
		for y := 0; y < 8; y++ {
			for x := 0; x < 9; x++ {
				r, g, bl, _ := m.At(b.Min.X+x, b.Min.Y+y).RGBA()
				out[y][x] = [3]uint32{r, g, bl}
			}
		}
		return out
	}
	src := make([][][]int64, h)
	var kind string
	var wide bool
	for y := 0; y < h; y++ {
		src[y] = make([][]int64, w)
		for x := 0; x < w; x++ {
			px, py := b.Min.X+x, b.Min.Y+y
			switch im := m.(type) {
			case *image.RGBA:
				c := im.RGBAAt(px, py)
				src[y][x], kind = []int64{int64(c.R), int64(c.G), int64(c.B), int64(c.A)}, "rgba"
			case *image.NRGBA:
				c := im.NRGBAAt(px, py)
				a := int64(c.A)
				src[y][x], kind = []int64{int64(c.R) * a / 255, int64(c.G) * a / 255, int64(c.B) * a / 255, a}, "rgba"
			case *image.Gray:
				src[y][x], kind = []int64{int64(im.GrayAt(px, py).Y)}, "gray"
			case *image.YCbCr:
				c := im.YCbCrAt(px, py)
				src[y][x], kind = []int64{int64(c.Y), int64(c.Cb), int64(c.Cr)}, "ycc"
			case *image.Gray16:
				src[y][x], kind, wide = []int64{int64(im.Gray16At(px, py).Y)}, "gray", true
			case *image.NRGBA64:
				c := im.NRGBA64At(px, py)
				a := int64(c.A)
				src[y][x], kind, wide = []int64{int64(c.R) * a / 65535, int64(c.G) * a / 65535, int64(c.B) * a / 65535, a}, "rgba", true
			default:
				r, g, bl, a := m.At(px, py).RGBA()
				src[y][x], kind, wide = []int64{int64(r), int64(g), int64(bl), int64(a)}, "rgba", true
			}
		}
	}
	res := resize(src, wide)
	for y := 0; y < 8; y++ {
		for x := 0; x < 9; x++ {
			s := res[y][x]
			switch {
			case kind == "ycc":
				r, g, bl := ycc16(s[0], s[1], s[2])
				out[y][x] = [3]uint32{r, g, bl}
			case kind == "gray" && !wide:
				v := uint32(s[0]) * 257
				out[y][x] = [3]uint32{v, v, v}
			case kind == "gray":
				v := uint32(s[0])
				out[y][x] = [3]uint32{v, v, v}
			case wide:
				out[y][x] = [3]uint32{uint32(s[0]), uint32(s[1]), uint32(s[2])}
			default:
				out[y][x] = [3]uint32{uint32(s[0]) * 257, uint32(s[1]) * 257, uint32(s[2]) * 257}
			}
		}
	}
	return out
}

func hash(m image.Image) string {
	gr := grid(m)
	var grey [8][9]float64
	for y := 0; y < 8; y++ {
		for x := 0; x < 9; x++ {
			c := gr[y][x]
			grey[y][x] = 0.299*float64(c[0]/257) + 0.587*float64(c[1]/257) + 0.114*float64(c[2]/256)
		}
	}
	var v uint64
	for y := 0; y < 8; y++ {
		for x := 0; x < 8; x++ {
			v <<= 1
			if grey[y][x] < grey[y][x+1] {
				v |= 1
			}
		}
	}
	return fmt.Sprintf("%016x", v)
}

func main() {
	fx := fixtures()
	names := make([]string, 0, len(fx))
	for n := range fx {
		names = append(names, n)
	}
	sort.Strings(names)
	var list bytes.Buffer
	list.WriteString("# file hash (dhash.9x8.rowmajor.v1), made by gen.go\n")
	for _, n := range names {
		if err := os.WriteFile(n, fx[n], 0o644); err != nil {
			panic(err)
		}
		m, _, err := image.Decode(bytes.NewReader(fx[n]))
		if err != nil {
			panic(err)
		}
		fmt.Fprintf(&list, "%s %s %T\n", n, hash(m), m)
	}
	if err := os.WriteFile("hashes.txt", list.Bytes(), 0o644); err != nil {
		panic(err)
	}
}
