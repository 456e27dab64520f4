/*
 * Turns the agent's and worker's messages into bytes and back. FieldWriter appends little-endian
 * 8-byte integers and length-prefixed texts, FrameWriter puts a 4-byte length and a type byte
 * before them, and takeFrame cuts whole frames off the front of a receive buffer for FrameReader
 * to read. Each encoder and its decoder must list the same fields in the same order; a decoder
 * rejects the whole frame on a short field, an out-of-range count or bytes left over.
 */
#include "pdf/worker/protocol.h"

#include <cstring>

#include "base/format.h"

namespace pdf::worker {

namespace {

// Least significant byte first: 0x0102 becomes 02 01 00 00 00 00 00 00.
void putU64(std::string& buf, uint64_t v) {
  for (int i = 0; i < 8; ++i) buf.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Needs at least 8 bytes in `s`, which every caller checks first; it reads from the last byte down
// so that the first byte ends up lowest.
uint64_t getU64(std::string_view s) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[static_cast<size_t>(i)]);
  return v;
}

}  // namespace

std::string unitKey(std::string_view unitId, int64_t count) {
  return base::format("%s#%d", unitId, count);
}

std::optional<std::string_view> unitIdOfKey(std::string_view key) {
  const size_t hash = key.find('#');
  // "#1" (empty id) and a key with no "#" give none; the first "#" splits, so in "a#b#1" the count
  // "b#1" fails the digit check.
  if (hash == 0 || hash == std::string_view::npos) return std::nullopt;
  const std::string_view count = key.substr(hash + 1);
  // At most 18 digits keeps the count below the int64 maximum, and refusing a leading zero keeps
  // "text#01" from naming the same unit as "text#1".
  if (count.empty() || count.size() > 18 || count[0] == '0') return std::nullopt;
  for (char c : count) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return key.substr(0, hash);
}

// A negative value travels as its two's-complement bits: -1 becomes eight 0xff bytes.
FieldWriter& FieldWriter::integer(int64_t v) {
  putU64(buf_, static_cast<uint64_t>(v));
  return *this;
}

FieldWriter& FieldWriter::text(std::string_view s) {
  putU64(buf_, s.size());
  buf_.append(s);
  return *this;
}

// The length counts the type byte as well: a 10-byte body gives n = 11 and a 15-byte frame.
std::string FrameWriter::finish() {
  const std::string& body = fields_.bytes();
  const uint32_t n = static_cast<uint32_t>(body.size() + 1);
  std::string out;
  out.reserve(5 + body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  out.push_back(static_cast<char>(type_));
  out += body;
  return out;
}

// On short input nothing is read and the reader is left where it was.
bool FrameReader::integer(int64_t& v) {
  if (rest_.size() < 8) return false;
  v = static_cast<int64_t>(getU64(rest_));
  rest_.remove_prefix(8);
  return true;
}

// The length is checked against the bytes left before any cast, so an oversized length fails
// instead of wrapping; the 8 length bytes stay consumed, and callers give up on false.
bool FrameReader::text(std::string& s) {
  if (rest_.size() < 8) return false;
  const uint64_t n = getU64(rest_);
  rest_.remove_prefix(8);
  if (n > rest_.size()) return false;
  s.assign(rest_.substr(0, static_cast<size_t>(n)));
  rest_.remove_prefix(static_cast<size_t>(n));
  return true;
}

// Example: 03 00 00 00 0D 'a' 'b' gives n = 3, is whole once 7 bytes are held, and yields type 13
// (Verdict) with payload "ab". A zero length (no type byte) or one over kMaxFrameBytes is an error
// even before the rest arrives.
base::Result<std::optional<Frame>> takeFrame(std::string& buf) {
  if (buf.size() < 4) return std::optional<Frame>();
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i)
    n = (n << 8) | static_cast<unsigned char>(buf[static_cast<size_t>(i)]);
  if (n == 0 || n > kMaxFrameBytes) return base::Error(base::format("bad frame length %d", n));
  if (buf.size() < 4 + static_cast<size_t>(n)) return std::optional<Frame>();
  Frame f{static_cast<FrameType>(static_cast<unsigned char>(buf[4])), buf.substr(5, n - 1)};
  buf.erase(0, 4 + static_cast<size_t>(n));
  return std::optional<Frame>(std::move(f));
}

// Booleans travel as 0/1 integers, and the policy text is written only after a 1 flag; the
// descriptors are not part of the frame.
std::string encodeJob(const JobRequest& job) {
  FrameWriter w(FrameType::Job);
  w.integer(job.remainingNanos).text(job.sourceURL).text(job.sourceFilename);
  w.integer(job.jsScoringEnabled ? 1 : 0);
  w.integer(static_cast<int64_t>(job.crashed.size()));
  for (const CrashedUnit& c : job.crashed) w.text(c.key).text(c.value);
  w.integer(job.policyJSON ? 1 : 0);
  if (job.policyJSON) w.text(*job.policyJSON);
  w.integer(job.refdataVersion).integer(job.refdataFile ? 1 : 0).integer(job.replayFile ? 1 : 0);
  w.integer(job.textThreads);
  return w.finish();
}

// Bounds the crashed count at 1024 and textThreads at 1 to 64, and rejects a negative
// refdataVersion and any trailing bytes.
base::Result<JobRequest> decodeJob(std::string_view payload) {
  FrameReader r(payload);
  JobRequest job;
  int64_t js = 0, n = 0, hasPolicy = 0;
  if (!r.integer(job.remainingNanos) || !r.text(job.sourceURL) || !r.text(job.sourceFilename) ||
      !r.integer(js) || !r.integer(n) || n < 0 || n > 1024) {
    return base::Error("malformed job");
  }
  job.jsScoringEnabled = js != 0;
  for (int64_t i = 0; i < n; ++i) {
    CrashedUnit c;
    if (!r.text(c.key) || !r.text(c.value)) return base::Error("malformed job");
    job.crashed.push_back(std::move(c));
  }
  if (!r.integer(hasPolicy)) return base::Error("malformed job");
  if (hasPolicy != 0) {
    std::string p;
    if (!r.text(p)) return base::Error("malformed job");
    job.policyJSON = std::move(p);
  }
  int64_t refdataFile = 0, replayFile = 0;
  if (!r.integer(job.refdataVersion) || job.refdataVersion < 0 || !r.integer(refdataFile) ||
      !r.integer(replayFile) || !r.integer(job.textThreads) || job.textThreads < 1 ||
      job.textThreads > 64 || !r.done()) {
    return base::Error("malformed job");
  }
  job.refdataFile = refdataFile != 0;
  job.replayFile = replayFile != 0;
  return job;
}

// PPhish is sent as its raw bit pattern in an 8-byte integer, so its exact value survives the
// trip.
std::string encodeVerdict(const records::scoreResp& v) {
  FrameWriter w(FrameType::Verdict);
  int64_t pphish = 0;
  static_assert(sizeof(pphish) == sizeof(v.PPhish));
  std::memcpy(&pphish, &v.PPhish, sizeof(pphish));
  w.text(v.URL).integer(pphish).integer(v.Heur).integer(v.Final).text(v.Decision);
  w.integer(static_cast<int64_t>(v.Tags.size()));
  for (const std::string& t : v.Tags) w.text(t);
  w.integer(v.TookMs).integer(v.RawScore);
  w.integer(v.PdfFraudHashes ? 1 : 0);
  if (v.PdfFraudHashes)
    w.text(v.PdfFraudHashes->RoutingHash).text(v.PdfFraudHashes->RoutingAccountHash);
  return w.finish();
}

base::Result<records::scoreResp> decodeVerdict(std::string_view payload) {
  FrameReader r(payload);
  records::scoreResp v;
  int64_t pphish = 0, n = 0, hasHashes = 0;
  if (!r.text(v.URL) || !r.integer(pphish) || !r.integer(v.Heur) || !r.integer(v.Final) ||
      !r.text(v.Decision) || !r.integer(n) || n < 0 || n > 100000) {
    return base::Error("malformed verdict");
  }
  std::memcpy(&v.PPhish, &pphish, sizeof(pphish));
  for (int64_t i = 0; i < n; ++i) {
    std::string t;
    if (!r.text(t)) return base::Error("malformed verdict");
    v.Tags.push_back(std::move(t));
  }
  if (!r.integer(v.TookMs) || !r.integer(v.RawScore) || !r.integer(hasHashes)) {
    return base::Error("malformed verdict");
  }
  if (hasHashes != 0) {
    records::PdfFraudHashes h;
    if (!r.text(h.RoutingHash) || !r.text(h.RoutingAccountHash)) {
      return base::Error("malformed verdict");
    }
    v.PdfFraudHashes = std::move(h);
  }
  if (!r.done()) return base::Error("malformed verdict");
  return v;
}

}  // namespace pdf::worker
