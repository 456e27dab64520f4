#include "pdf/extract/images.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <random>

#include "base/time.h"
#include "pdf/parse/deadline.h"
#include "pdf/parse/raw_streams.h"
#include "pdf/parse/scan_text.h"
#include "pdf_test_docs.h"
#include "pdf_test_support.h"
#include "support/test_support.h"

namespace pdf {
namespace {

struct Decoded {
  bool ok = false;
  uint32_t width = 0, height = 0;
  std::string rgb;
};

Decoded decodePNG(std::string_view bytes) {
  Decoded out;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return out;
  img.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(img));
  out.ok = png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr) != 0;
  out.width = img.width;
  out.height = img.height;
  png_image_free(&img);
  return out;
}

pdftest::Image flateImage(std::string cs, int bpc, int64_t w, int64_t h, std::string data) {
  pdftest::Image img;
  img.filter = "/FlateDecode";
  img.colorSpace = std::move(cs);
  img.bpc = bpc;
  img.width = w;
  img.height = h;
  img.data = std::move(data);
  return img;
}

// The export on its own (`shared` false), or inflating the image data once
// for itself and the raw scans; the scan text is then what it would have
// been without the export.
// A clock on which no time passes: the deadline of a shared run never
// ends it early, however busy the machine (a run cut short exports fewer
// images and keeps a shorter text than the one it is compared with).
const pdftest::ManualClock& stillClock() {
  static const pdftest::ManualClock clock;
  return clock;
}

// `kitHashes`: the reference data holds kit hashes, so the stage makes every
// file itself.
Extracted<std::vector<ExtractedImage>> exportImages(const std::string& doc, bool shared,
                                                    bool kitHashes = false) {
  if (!shared) return runImages(doc, nullptr, nullptr, nullptr, kitHashes);
  Deadline dl(stillClock(), kParseDeadline);
  ScanText scan;
  auto r = runImages(doc, &scan, &dl, nullptr, kitHashes);
  ScanText fresh;
  EXPECT_EQ(scan.get(doc, dl), fresh.get(doc, dl));
  return r;
}

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

TEST(Images, PixelImagesBecomePNG) {
  struct Case {
    const char* name;
    pdftest::Image img;
    std::string wantRGB;
  } cases[] = {
      {"rgb", flateImage("/DeviceRGB", 8, 2, 1, bytes({255, 0, 0, 0, 0, 255})),
       bytes({255, 0, 0, 0, 0, 255})},
      {"gray 1 bit with row padding",
       flateImage("/DeviceGray", 1, 3, 2, bytes({0b10100000, 0b01000000})),
       bytes({255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0})},
      {"gray 16 bit", flateImage("/DeviceGray", 16, 2, 1, bytes({0x80, 0x01, 0xFF, 0xFF})),
       bytes({128, 128, 128, 255, 255, 255})},
      {"cmyk", flateImage("/DeviceCMYK", 8, 1, 1, bytes({0, 255, 255, 0})), bytes({255, 0, 0})},
      {"indexed", flateImage("[/Indexed /DeviceRGB 1 <00FF00 0000FF>]", 8, 2, 1, bytes({1, 0})),
       bytes({0, 0, 255, 0, 255, 0})},
      {"short data is padded", flateImage("/DeviceGray", 8, 2, 2, bytes({10, 20, 30})),
       bytes({10, 10, 10, 20, 20, 20, 30, 30, 30, 0, 0, 0})},
  };
  for (bool shared : {false, true}) {
   for (auto& c : cases) {
    pdftest::Doc d;
    d.pageImages[0] = {c.img};
    auto r = exportImages(pdftest::build(d), shared);
    ASSERT_FALSE(r.err) << c.name;
    ASSERT_EQ(r.value.size(), 1u) << c.name;
    const ExtractedImage& e = r.value[0];
    EXPECT_EQ(e.PageNr, 1) << c.name;
    EXPECT_EQ(e.name(), "Im0") << c.name;
    EXPECT_EQ(e.Width, c.img.width) << c.name;
    EXPECT_EQ(e.Height, c.img.height) << c.name;
    Decoded png = decodePNG(e.bytes());
    ASSERT_TRUE(png.ok) << c.name;
    EXPECT_EQ(png.rgb, c.wantRGB) << c.name;
   }
  }
}

TEST(Images, ImageMaskAndInvertedDecode) {
  pdftest::Image mask = flateImage("", 1, 2, 1, bytes({0b01000000}));
  mask.imageMask = true;
  pdftest::Image inverted = flateImage("/DeviceGray", 8, 1, 1, bytes({0}));
  inverted.decode = "[1 0]";
  pdftest::Doc d;
  d.pageImages[0] = {mask, inverted};
  auto r = runImages(pdftest::build(d));
  ASSERT_EQ(r.value.size(), 2u);
  for (const ExtractedImage& e : r.value) {
    Decoded png = decodePNG(e.bytes());
    ASSERT_TRUE(png.ok);
    if (e.Width == 2) {
      EXPECT_EQ(png.rgb, bytes({0, 0, 0, 255, 255, 255}));
    } else {
      EXPECT_EQ(png.rgb, bytes({255, 255, 255}));
    }
  }
}

pdftest::Image storedJPEG(int64_t w, int64_t h, std::string data) {
  pdftest::Image jpeg;
  jpeg.filter = "/DCTDecode";
  jpeg.width = w;
  jpeg.height = h;
  jpeg.data = std::move(data);
  return jpeg;
}

TEST(Images, JPEGDataIsKeptAsStored) {
  pdftest::Image jpeg = storedJPEG(640, 480, "\xFF\xD8\xFF\xE0 not really a jpeg \xFF\xD9");
  pdftest::Doc d;
  d.pageTexts = {"p1", "p2"};
  d.pageImages[0] = {jpeg};
  auto r = runImages(pdftest::build(d));
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0].bytes(), jpeg.data);
  EXPECT_EQ(r.value[0].Width, 640);
}

TEST(Images, ImageLargerThanEightMiBIsCut) {
  pdftest::Image jpeg;
  jpeg.filter = "/DCTDecode";
  jpeg.width = 4000;
  jpeg.height = 4000;
  jpeg.data = std::string(9u << 20, 'j');
  jpeg.data[0] = 'S';
  // Noise does not compress: its PNG is larger than the cap as well.
  std::mt19937 rng(7);
  std::string noise(1500 * 2000 * 3, '\0');
  for (char& ch : noise) ch = static_cast<char>(rng());
  pdftest::Doc d;
  d.pageImages[0] = {jpeg, flateImage("/DeviceRGB", 8, 1500, 2000, noise)};
  auto r = runImages(pdftest::build(d));
  ASSERT_EQ(r.value.size(), 2u);
  for (const ExtractedImage& e : r.value) {
    EXPECT_EQ(e.bytes().size(), kImageByteCap) << e.name();
  }
  const ExtractedImage& j = r.value[0].name() == "Im0" ? r.value[0] : r.value[1];
  EXPECT_EQ(j.bytes(), std::string_view(jpeg.data).substr(0, kImageByteCap));
}

TEST(Images, RefusedAndUnsupportedImagesAreLoggedAndSkipped) {
  pdftest::LogCapture log;
  pdftest::Image huge = flateImage("/DeviceGray", 8, 20000, 5001, "x");  // 100,020,000 pixels
  pdftest::Image atLimit = flateImage("/DeviceGray", 8, 10000, 10000, std::string(100, '\0'));
  pdftest::Image fax;
  fax.filter = "/CCITTFaxDecode";
  fax.width = 8;
  fax.height = 8;
  fax.data = "fax";
  pdftest::Image lab = flateImage("[/Lab << /WhitePoint [1 1 1] >>]", 8, 1, 1, "abc");
  pdftest::Doc d;
  d.pageImages[0] = {huge, atLimit, fax, lab};
  auto r = runImages(pdftest::build(d));
  ASSERT_FALSE(r.err);
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0].Width, 10000);
  auto failures = log.linesWith("[pdf_parser] image read failed obj=");
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_NE(log.text().find("image of 20000x5001 pixels is larger than 100000000 pixels"),
            std::string::npos);
  EXPECT_NE(log.text().find("unsupported image filter CCITTFaxDecode"), std::string::npos);
  EXPECT_NE(log.text().find("unsupported colour space Lab"), std::string::npos);
}

TEST(Images, AnImageOnSeveralPagesIsExportedOnce) {
  pdftest::Doc d;
  d.pageTexts = {"one", "two"};
  pdftest::Image img = flateImage("/DeviceGray", 8, 1, 1, "\x7f");
  d.pageImages[0] = {img};
  std::string doc = pdftest::build(d);
  // Put the first page's image on the second page as well.
  QPDF q;
  q.processMemoryFile("t.pdf", doc.data(), doc.size());
  auto pages = q.getAllPages();
  pages[1]
      .getKey("/Resources")
      .replaceKey("/XObject", pages[0].getKey("/Resources").getKey("/XObject"));
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  auto buf = w.getBufferSharedPointer();
  auto r = runImages(std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize()));
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[0].PageNr, 1);
  EXPECT_EQ(r.value[1].PageNr, 2);
  EXPECT_EQ(r.value[0].ObjNr, r.value[1].ObjNr);
  EXPECT_EQ(r.value[0].Bytes.get(), r.value[1].Bytes.get());
}

TEST(Images, InflationBombStopsAtTheDeclaredRows) {
  // 100 x 100 gray pixels declared, 256 MiB of data inside.
  pdftest::Image bomb =
      flateImage("/DeviceGray", 8, 100, 100, pdftest::zerosCompressed(256u << 20));
  bomb.compressData = false;
  pdftest::Doc d;
  d.pageImages[0] = {bomb};
  auto r = runImages(pdftest::build(d));
  ASSERT_EQ(r.value.size(), 1u);
  Decoded png = decodePNG(r.value[0].bytes());
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.height, 100u);
  EXPECT_EQ(png.rgb, std::string(100 * 100 * 3, '\0'));
}

// Rows of `bpp`-byte pixels filtered the PNG way, row r with filter
// types[r % types.size()] (a type above 4 is written as it stands, over
// unfiltered bytes).
std::string pngFiltered(std::string_view raw, size_t rowBytes, int bpp, std::vector<int> types) {
  std::string out;
  std::string prev(rowBytes, '\0');
  for (size_t r = 0; r * rowBytes < raw.size(); ++r) {
    std::string_view row = raw.substr(r * rowBytes, rowBytes);
    int t = types[r % types.size()];
    out.push_back(static_cast<char>(t));
    for (size_t i = 0; i < row.size(); ++i) {
      int x = static_cast<uint8_t>(row[i]);
      int a = i >= static_cast<size_t>(bpp) ? static_cast<uint8_t>(row[i - bpp]) : 0;
      int b = static_cast<uint8_t>(prev[i]);
      int c = i >= static_cast<size_t>(bpp) ? static_cast<uint8_t>(prev[i - bpp]) : 0;
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      int pred = t == 1 ? a : t == 2 ? b : t == 3 ? (a + b) / 2 : t == 4 ? paeth : 0;
      out.push_back(static_cast<char>(x - pred));
    }
    prev.assign(row);
  }
  return out;
}

TEST(Images, PNGPredictedRowsGiveTheSameImage) {
  std::mt19937 rng(3);
  auto noise = [&](size_t n) {
    std::string s(n, '\0');
    for (char& ch : s) ch = static_cast<char>(rng() & 0x3f);
    return s;
  };
  const std::string rgb = noise(7 * 5 * 3), gray = noise(9 * 4);
  auto predicted = [](std::string cs, int comps, int64_t w, int64_t h, std::string_view raw,
                      std::vector<int> types, std::string parms) {
    pdftest::Image img = flateImage(std::move(cs), 8, w, h,
                                    pngFiltered(raw, static_cast<size_t>(w * comps), comps, types));
    img.decodeParms = std::move(parms);
    return img;
  };
  struct Case {
    const char* name;
    pdftest::Image img;
    std::string wantRGB;
    bool asStored;  // the stored data is the PNG's image data
  } cases[] = {
      {"rgb, every filter type",
       predicted("/DeviceRGB", 3, 7, 5, rgb, {0, 1, 2, 3, 4},
                 "<< /Predictor 15 /Colors 3 /Columns 7 >>"),
       rgb, true},
      {"gray, parameters in an array",
       predicted("/DeviceGray", 1, 9, 4, gray, {4, 2}, "[<< /Predictor 12 /Columns 9 >>]"),
       [&] {
         std::string s;
         for (char ch : gray) s.append(3, ch);
         return s;
       }(),
       true},
      {"an unknown filter type",
       predicted("/DeviceRGB", 3, 7, 5, rgb, {2, 9}, "<< /Predictor 15 /Colors 3 /Columns 7 >>"),
       // The stream's decoder takes a row of unknown type as unfiltered,
       // which is how those rows were written.
       rgb, false},
      {"inverted gray samples",
       [&] {
         pdftest::Image img =
             predicted("/DeviceGray", 1, 9, 4, gray, {1}, "<< /Predictor 15 /Columns 9 >>");
         img.decode = "[1 0]";
         return img;
       }(),
       [&] {
         std::string s;
         for (char ch : gray) s.append(3, static_cast<char>(255 - static_cast<uint8_t>(ch)));
         return s;
       }(),
       false},
      {"fewer rows than the height",
       predicted("/DeviceRGB", 3, 7, 6, rgb, {1}, "<< /Predictor 15 /Colors 3 /Columns 7 >>"), rgb,
       false},
  };
  for (bool shared : {false, true}) {
   for (auto& c : cases) {
    pdftest::Doc d;
    d.pageImages[0] = {c.img};
    auto r = exportImages(pdftest::build(d), shared);
    ASSERT_FALSE(r.err) << c.name;
    ASSERT_EQ(r.value.size(), 1u) << c.name;
    Decoded png = decodePNG(r.value[0].bytes());
    ASSERT_TRUE(png.ok) << c.name;
    EXPECT_EQ(png.width, static_cast<uint32_t>(c.img.width)) << c.name;
    EXPECT_EQ(png.rgb, c.wantRGB) << c.name;
    std::string stored = pdftest::zlibCompress(c.img.data);
    EXPECT_EQ(r.value[0].bytes().find(stored) != std::string_view::npos, c.asStored) << c.name;
   }
  }
}

// With kit hashes loaded the stage encodes the pixels itself, and shares
// the inflation of their data with the raw scans.
TEST(Images, SharedInflationGivesTheSamePixels) {
  // Data that the export and the scans cannot share as it stands: cut short,
  // not zlib, followed by other data, and an image past the text's cap,
  // whose inflation is kept for the script pass.
  std::mt19937 rng(9);
  std::string noise(600 * 400 * 3, '\0');
  for (char& ch : noise) ch = static_cast<char>(rng());
  pdftest::Image cut = flateImage("/DeviceRGB", 8, 600, 400, pdftest::zlibCompress(noise));
  cut.compressData = false;
  cut.data.resize(cut.data.size() / 2);
  pdftest::Image notZlib = flateImage("/DeviceGray", 8, 4, 4, "not zlib data");
  notZlib.compressData = false;
  pdftest::Image trailing = flateImage("/DeviceGray", 8, 2, 1, pdftest::zlibCompress("ab") + "xyz");
  trailing.compressData = false;
  pdftest::Image big = flateImage("/DeviceRGB", 8, 1500, 1500, std::string(1500 * 1500 * 3, 'q'));
  // Samples past a stream's cap in the scans.
  pdftest::Image huge = flateImage("/DeviceGray", 8, 3000, 3000, std::string(3000 * 3000, 'h'));
  pdftest::Doc d;
  d.pageImages[0] = {cut, notZlib, trailing};
  // One image a page: the page's contents follow each image's data.
  for (size_t p = 1; p <= 4; ++p) {
    d.pageImages[p] = {big};
    d.pageImages[p][0].data[p] = 'r';
  }
  d.pageImages[5] = {huge};
  d.pageTexts = {"a", "b", "c", "d", "e", "f"};
  const std::string doc = pdftest::build(d);
  auto alone = exportImages(doc, false, true);
  auto shared = exportImages(doc, true, true);
  ASSERT_EQ(alone.value.size(), shared.value.size());
  ASSERT_EQ(alone.value.size(), 7u);  // the one that is not zlib data is skipped
  for (size_t i = 0; i < alone.value.size(); ++i) {
    Decoded a = decodePNG(alone.value[i].bytes()), b = decodePNG(shared.value[i].bytes());
    EXPECT_EQ(a.ok, b.ok) << i;
    EXPECT_EQ(a.rgb, b.rgb) << i;
  }

  // The script pass reads every stream as its own inflation would give it.
  Deadline dl(stillClock(), kParseDeadline);
  ScanText scan;
  runImages(doc, &scan, &dl, nullptr, true);
  scan.get(doc, dl);
  size_t index = 0, images = 0;
  forEachRawStream(doc, [&](std::string_view raw) {
    std::optional<std::string_view> kept = scan.streamData(index++);
    if (raw.size() > 5000) {
      // Every large image: in the text or, past it, kept.
      ++images;
      EXPECT_TRUE(kept) << index;
    }
    if (kept) {
      EXPECT_EQ(std::string(*kept), inflateCapped(raw, kScanStreamCap)) << index;
    }
    return true;
  });
  EXPECT_EQ(images, 5u);  // the cut image and four of 6.75 MB, the last past the text
}

// Without kit hashes, the stage checks that an image's samples decode but
// encodes no pixel: the file is made when first read, and it is the file
// the stage makes when it encodes the pixels itself. Samples that end early
// or do not decode give the same records and lines either way.
TEST(Images, PixelFilesAreMadeWhenReadAsTheStageMakesThem) {
  pdftest::Image jpeg = storedJPEG(2, 2, "\xFF\xD8 stored \xFF\xD9");
  pdftest::Image corrupt = flateImage("/DeviceGray", 8, 4, 4, "not zlib data");
  corrupt.compressData = false;
  pdftest::Image tiff = flateImage("/DeviceGray", 8, 3, 2, bytes({10, 20, 30, 1, 2, 3}));
  tiff.decodeParms = "<< /Predictor 2 /Columns 3 >>";
  struct Case {
    const char* name;
    pdftest::Image img;
    bool later;  // made when read
  } cases[] = {
      {"gray", flateImage("/DeviceGray", 8, 3, 2, bytes({0, 50, 100, 150, 200, 250})), true},
      {"indexed 1 bit",
       flateImage("[/Indexed /DeviceRGB 1 <FF000000FF00>]", 1, 9, 3,
                  bytes({0xA5, 0x80, 0x0F, 0x00, 0xFF, 0x80})),
       true},
      {"cmyk", flateImage("/DeviceCMYK", 8, 1, 2, bytes({0, 0, 0, 0, 255, 0, 0, 0})), true},
      {"rgb 16 bit", flateImage("/DeviceRGB", 16, 1, 1, bytes({1, 2, 3, 4, 5, 6})), true},
      {"tiff predictor", tiff, true},
      {"rows missing", flateImage("/DeviceGray", 8, 4, 4, bytes({1, 2, 3, 4, 5, 6})), false},
      {"part of a row", flateImage("/DeviceRGB", 8, 4, 4, bytes({1, 2})), false},
      {"no whole pixel", flateImage("/DeviceCMYK", 8, 4, 4, bytes({1, 2})), false},
      {"corrupt data", corrupt, false},
      {"stored jpeg", jpeg, false},
  };
  for (const auto& c : cases) {
    pdftest::Doc d;
    d.pageTexts = {"one", "two"};
    d.pageImages[1] = {c.img};
    const std::string doc = pdftest::build(d);
    for (bool shared : {false, true}) {
      std::vector<ExtractedImage> now;
      std::vector<std::string> madeLines;
      {
        pdftest::LogCapture made;
        now = exportImages(doc, shared, true).value;
        madeLines = made.linesWith("[pdf_parser]");
      }
      pdftest::LogCapture read;
      std::vector<ExtractedImage> later = exportImages(doc, shared).value;
      EXPECT_EQ(read.linesWith("[pdf_parser]"), madeLines) << c.name;
      ASSERT_EQ(later.size(), now.size()) << c.name;
      for (size_t i = 0; i < later.size(); ++i) {
        EXPECT_TRUE(now[i].Bytes->made()) << c.name;
        EXPECT_EQ(later[i].Bytes->made(), !c.later) << c.name;
        EXPECT_TRUE(later[i].hasBytes()) << c.name;
        EXPECT_EQ(later[i].PageNr, now[i].PageNr) << c.name;
        EXPECT_EQ(later[i].name(), now[i].name()) << c.name;
        EXPECT_EQ(later[i].Width, now[i].Width) << c.name;
        EXPECT_EQ(later[i].bytes(), now[i].bytes()) << c.name;
        EXPECT_TRUE(later[i].Bytes->made()) << c.name;
      }
    }
  }
}

// A file made when read reads its own copy of the document: the record
// outlives the bytes it was read from.
TEST(Images, AFileMadeWhenReadOutlivesTheDocument) {
  pdftest::Doc d;
  d.pageImages[0] = {flateImage("/DeviceGray", 8, 2, 1, bytes({0, 255}))};
  std::vector<ExtractedImage> images;
  {
    std::string doc = pdftest::build(d);
    images = runImages(doc).value;
    std::fill(doc.begin(), doc.end(), '\0');
  }
  ASSERT_EQ(images.size(), 1u);
  Decoded png = decodePNG(images[0].bytes());
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.rgb, bytes({0, 0, 0, 255, 255, 255}));
}

TEST(Images, UnreadableDocumentIsAnError) {
  auto r = runImages("%PDF-");
  EXPECT_TRUE(r.err);
  EXPECT_TRUE(r.value.empty());
}

}  // namespace
}  // namespace pdf
