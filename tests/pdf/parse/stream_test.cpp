/*
 * Tests of the qpdf-based stream decoding layer. pipeStream pushes a stream's decoded bytes into a
 * pipeline, CappedSink keeps bytes up to a limit, and readStreamCapped returns the bytes with a
 * capped flag. decodeRefusal and withoutPredictor decide which streams are kept from the decoders.
 * StreamFixture builds a one-stream document, and Counting sits between decoder and sink to
 * measure what the decoder actually produced. The tests check that decoding halts at the cap, that
 * undecodable or non-stream objects are errors, and that refused streams still read at
 * qpdf_dl_none.
 */
#include "pdf/parse/stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <qpdf/QPDF.hh>

#include "pdf_test_docs.h"

namespace pdf {
namespace {

// A pass-through stage that adds up the bytes written and forwards them unchanged; it holds a
// plain pointer to the next stage, which must outlive it.
class Counting : public Pipeline {
 public:
  explicit Counting(Pipeline* next) : Pipeline("counting", next) {}
  void write(unsigned char const* data, size_t len) override {
    seen += len;
    getNext()->write(data, len);
  }
  // finish is not passed on to the next stage; the tests inspect the sink and the output string
  // directly.
  void finish() override {}
  size_t seen = 0;
};

struct StreamFixture {
  QPDF q;
  QPDFObjectHandle stream;
  // A null filter stores the data with no /Filter, and a name sets a single filter; decode
  // parameters are always null.
  explicit StreamFixture(const std::string& data, const char* filter) {
    q.emptyPDF();
    // The stream belongs to q, so the fixture keeps both together for the stream's lifetime.
    stream = q.newStream();
    stream.replaceStreamData(
        data, filter ? QPDFObjectHandle::newName(filter) : QPDFObjectHandle::newNull(),
        QPDFObjectHandle::newNull());
  }
};

TEST(Stream, DecodeStopsAtTheCap) {
  // 256 MiB of zeros in about 250 KiB.
  StreamFixture f(pdftest::zerosCompressed(256u << 20), "/FlateDecode");
  std::string out;
  CappedSink sink(out, 1u << 20);
  Counting counter(&sink);
  bool stopped = false;
  // Data path: decoder to counter to sink. Hitting the sink's 1 MiB cap sets stopped, and the call
  // still returns ok rather than an error.
  auto r = pipeStream(f.stream, qpdf_dl_generalized, counter, &stopped);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(sink.capped());
  EXPECT_EQ(out.size(), 1u << 20);
  EXPECT_LT(counter.seen, 2u << 20);  // the decoder stopped, it did not run to the end
}

TEST(Stream, ReadStreamCapped) {
  StreamFixture small(pdftest::zerosCompressed(1000), "/FlateDecode");
  auto whole = readStreamCapped(small.stream, qpdf_dl_generalized, 4096);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->bytes, std::string(1000, '\0'));
  EXPECT_FALSE(whole->capped);

  // qpdf_dl_none returns the stored, still-compressed bytes, identical to the fixture input.
  auto raw = readStreamCapped(small.stream, qpdf_dl_none, 4096);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->bytes, pdftest::zerosCompressed(1000));

  // A cap of 10 bytes on 1000 decoded bytes gives exactly 10 bytes with capped set, and the read
  // is still ok.
  auto cut = readStreamCapped(small.stream, qpdf_dl_generalized, 10);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->bytes.size(), 10u);
  EXPECT_TRUE(cut->capped);
}

TEST(Stream, UndecodableStreamIsAnError) {
  // Corrupt Flate data, a filter the generalized level does not decode, and an integer that is not
  // a stream all yield errors rather than empty data.
  StreamFixture bad("definitely not zlib", "/FlateDecode");
  EXPECT_FALSE(readStreamCapped(bad.stream, qpdf_dl_generalized, 4096).ok());
  StreamFixture fax("fax", "/CCITTFaxDecode");
  EXPECT_FALSE(readStreamCapped(fax.stream, qpdf_dl_generalized, 4096).ok());
  EXPECT_FALSE(readStreamCapped(QPDFObjectHandle::newInteger(3), qpdf_dl_none, 4096).ok());
}

// A stream's filters and predictor against the decoders' bounds: beyond
// them the stream is not decoded (stored data still reads).
TEST(Stream, DecodersAreNotHandedWhatIsBeyondTheirBounds) {
  // Builds a filter array of n /FlateDecode names.
  auto flates = [](int n) {
    std::string f = "[";
    for (int i = 0; i < n; ++i) f += " /FlateDecode";
    return f + " ]";
  };
  // Worked bounds: 32 filters pass and 33 are refused; TIFF rows of 349525 columns by 3 colours
  // are 1048575 bytes, within 1 MiB, while 349526 give 1048578; predictor 1 means none, so any
  // /Columns pass; for an image, predictor columns above /Width are refused.
  struct Case {
    const char* name;
    std::string filter, parms;
    int imageWidth;  // 0: no image
    DecodeRefusal want;
  } cases[] = {
      {"32 filters", flates(32), "null", 0, DecodeRefusal::kNone},
      {"33 filters", flates(33), "null", 0, DecodeRefusal::kTooManyFilters},
      {"13,500 filters", flates(13'500), "null", 0, DecodeRefusal::kTooManyFilters},
      {"a PNG predictor of 2e9 columns", "/FlateDecode", "<< /Predictor 12 /Columns 2000000000 >>",
       0, DecodeRefusal::kPredictorTooWide},
      {"TIFF rows of 1 MiB", "/FlateDecode", "<< /Predictor 2 /Columns 349525 /Colors 3 >>", 0,
       DecodeRefusal::kNone},
      {"TIFF rows one column wider", "/FlateDecode", "<< /Predictor 2 /Columns 349526 /Colors 3 >>",
       0, DecodeRefusal::kPredictorTooWide},
      {"33 colours", "/FlateDecode", "<< /Predictor 12 /Colors 33 >>", 0,
       DecodeRefusal::kPredictorTooWide},
      {"the second filter's predictor", "[ /ASCIIHexDecode /FlateDecode ]",
       "[ null << /Predictor 12 /Columns 2000000000 >> ]", 0, DecodeRefusal::kPredictorTooWide},
      {"columns that are no integer (the text extractor reads 20000000)", "/FlateDecode",
       "<< /Predictor 2 /Columns (20000000\\00) >>", 0, DecodeRefusal::kPredictorTooWide},
      {"no predictor, any columns", "/FlateDecode", "<< /Predictor 1 /Columns 2000000000 >>", 0,
       DecodeRefusal::kNone},
      {"an image as wide as its predictor", "/FlateDecode", "<< /Predictor 12 /Columns 10 >>", 10,
       DecodeRefusal::kNone},
      {"an image narrower than its predictor", "/FlateDecode", "<< /Predictor 12 /Columns 11 >>",
       10, DecodeRefusal::kPredictorTooWide},
  };
  for (const auto& c : cases) {
    QPDF q;
    q.emptyPDF();
    QPDFObjectHandle s = q.newStream();
    s.replaceStreamData("stored", QPDFObjectHandle::parse(c.filter),
                        QPDFObjectHandle::parse(c.parms));
    if (c.imageWidth > 0) {
      s.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
      s.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(c.imageWidth));
    }
    EXPECT_EQ(decodeRefusal(s), c.want) << c.name;
    // Only refused cases go on: a full decode must fail, yet the stored bytes still read at
    // qpdf_dl_none.
    if (c.want == DecodeRefusal::kNone) continue;
    auto decoded = readStreamCapped(s, qpdf_dl_all, 1u << 20);
    EXPECT_FALSE(decoded) << c.name;
    auto stored = readStreamCapped(s, qpdf_dl_none, 1u << 20);
    ASSERT_TRUE(stored) << c.name;
    EXPECT_EQ(stored->bytes, "stored") << c.name;
  }
}

TEST(Stream, WithoutPredictorDecodesAsAReaderThatDropsIt) {
  QPDF q;
  q.emptyPDF();
  QPDFObjectHandle s = q.newStream();
  s.replaceStreamData(pdftest::zlibCompress("BT (x) Tj ET"),
                      QPDFObjectHandle::newName("/FlateDecode"),
                      QPDFObjectHandle::parse("<< /Predictor 2 /Columns 2000000000 >>"));
  // The handle it returns is no longer refused, and its data decodes to the original text because
  // that text was compressed with no predictor applied.
  auto plain = withoutPredictor(s);
  ASSERT_TRUE(plain);
  EXPECT_EQ(decodeRefusal(*plain), DecodeRefusal::kNone);
  auto d = readStreamCapped(*plain, qpdf_dl_generalized, 1u << 20);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bytes, "BT (x) Tj ET");
}

}  // namespace
}  // namespace pdf
