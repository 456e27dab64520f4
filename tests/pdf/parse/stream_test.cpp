#include "pdf/parse/stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <qpdf/QPDF.hh>

#include "pdf_test_docs.h"

namespace pdf {
namespace {

class Counting : public Pipeline {
 public:
  explicit Counting(Pipeline* next) : Pipeline("counting", next) {}
  void write(unsigned char const* data, size_t len) override {
    seen += len;
    getNext()->write(data, len);
  }
  void finish() override {}
  size_t seen = 0;
};

struct StreamFixture {
  QPDF q;
  QPDFObjectHandle stream;
  explicit StreamFixture(const std::string& data, const char* filter) {
    q.emptyPDF();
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

  auto raw = readStreamCapped(small.stream, qpdf_dl_none, 4096);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->bytes, pdftest::zerosCompressed(1000));

  auto cut = readStreamCapped(small.stream, qpdf_dl_generalized, 10);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->bytes.size(), 10u);
  EXPECT_TRUE(cut->capped);
}

TEST(Stream, UndecodableStreamIsAnError) {
  StreamFixture bad("definitely not zlib", "/FlateDecode");
  EXPECT_FALSE(readStreamCapped(bad.stream, qpdf_dl_generalized, 4096).ok());
  StreamFixture fax("fax", "/CCITTFaxDecode");
  EXPECT_FALSE(readStreamCapped(fax.stream, qpdf_dl_generalized, 4096).ok());
  EXPECT_FALSE(readStreamCapped(QPDFObjectHandle::newInteger(3), qpdf_dl_none, 4096).ok());
}

}  // namespace
}  // namespace pdf
