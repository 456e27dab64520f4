/*
 * Writes a log file that is renamed to a time-stamped backup and replaced by a new one before a
 * write would take it past maxSize; a background thread then prunes and compresses the backups.
 * Writers hold mu_ while they open, rotate and append. Each first open and each rotation raises a
 * request counter under upkeepMu_, which wakes the upkeep thread, and waitForUpkeep blocks until
 * the thread's done counter reaches the count seen at the call. A backup's name is the log's stem,
 * a dash, a 23-character stamp and the log's extension, with ".gz" added once compressed.
 */
#include "agent/rotating_file.h"

#include <zlib.h>

#include <algorithm>
#include <set>
#include <utility>

#include "base/errno_text.h"
#include "base/format.h"
#include "platform/file_stamps.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace agent {

namespace {

constexpr std::string_view kCompressSuffix = ".gz";
// The upkeep thread's nice value: compressing backups yields to the
// requests when the cores are busy.
constexpr int kUpkeepNice = 10;

std::string dirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// At most four digits are read per field, so `out` cannot overflow; a string that is too short, or
// a non-digit, fails.
bool readDigits(std::string_view s, size_t pos, size_t n, int64_t& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// "2006-01-02T15-04-05.000" in UTC, each field checked as a time parser
// would.
bool parseBackupStamp(std::string_view s, base::Time& t) {
  // Separators must sit at offsets 4, 7, 10, 13, 16 and 19 of exactly 23 characters; anything else
  // is not a backup name.
  if (s.size() != 23 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != '-' ||
      s[16] != '-' || s[19] != '.') {
    return false;
  }
  int64_t y, mo, d, h, mi, se, ms;
  if (!readDigits(s, 0, 4, y) || !readDigits(s, 5, 2, mo) || !readDigits(s, 8, 2, d) ||
      !readDigits(s, 11, 2, h) || !readDigits(s, 14, 2, mi) || !readDigits(s, 17, 2, se) ||
      !readDigits(s, 20, 3, ms)) {
    return false;
  }
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || se > 59) return false;
  // The day is checked against that month in that year, so day 30 of month 2 is refused.
  if (d < 1 || d > base::daysIn(static_cast<int>(mo), y)) return false;
  t = base::Time::date(y, mo, d, h, mi, se, ms * 1'000'000);
  return true;
}

// Compresses `src` into `dst` with gzip and removes `src`; on failure the
// partial `dst` is removed and `src` stays. So it is too when `superseded`
// turns true between two chunks (`finished` is then false).
template <class Superseded>
base::Result<void> compressFile(const std::string& src, const std::string& dst,
                                Superseded superseded, bool& finished) {
  finished = false;
  // The cause alone, as the upkeep words these failures.
  auto cause = [](const base::Error& e) { return base::errnoText(e.osNumber()); };
  base::Result<base::UniqueFd> in = platform::openForRead(src);
  if (!in) return base::errorf("failed to open log file: %s", cause(in.error()));
  base::Result<base::UniqueFd> out = platform::createWithModeOf(dst, *in, src);
  if (!out) return base::errorf("failed to open compressed log file: %s", cause(out.error()));
  z_stream zs{};
  base::Result<void> result = base::success();
  // The fastest level: a busy agent rotates often, and the compression
  // competes with the requests for the cores (log text still shrinks
  // several times over).
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    result = base::Error("failed to start compression");
  } else {
    std::vector<unsigned char> ibuf(64 * 1024), obuf(64 * 1024);
    bool done = false;
    while (result.ok() && !done) {
      // This is checked before each 64 KiB read, so a superseded compression stops within one
      // chunk and leaves `src` in place.
      if (superseded()) break;
      base::Result<size_t> n =
          platform::readSome(*in, reinterpret_cast<char*>(ibuf.data()), ibuf.size());
      if (!n) {
        result = base::errorf("failed to read log file: %v", n.error());
        break;
      }
      // A read of zero bytes marks the end of the file; Z_FINISH then flushes what deflate still
      // holds, together with the gzip trailer.
      const int flush = *n == 0 ? Z_FINISH : Z_NO_FLUSH;
      zs.next_in = ibuf.data();
      zs.avail_in = static_cast<uInt>(*n);
      // Deflate is called again for as long as it fills the whole output buffer, because more
      // output may still be pending; Z_STREAM_END ends both loops.
      do {
        zs.next_out = obuf.data();
        zs.avail_out = static_cast<uInt>(obuf.size());
        int rc = deflate(&zs, flush);
        if (rc == Z_STREAM_ERROR) {
          result = base::Error("failed to compress log file");
          break;
        }
        size_t have = obuf.size() - zs.avail_out;
        auto w = platform::writeAll(
            *out, std::string_view(reinterpret_cast<const char*>(obuf.data()), have));
        if (!w) {
          result = base::errorf("failed to write compressed log file: %v", w.error());
          break;
        }
        if (rc == Z_STREAM_END) done = true;
      } while (zs.avail_out == 0 && !done);
    }
    deflateEnd(&zs);
    finished = done;
  }
  in->reset();
  // A close error counts only when nothing failed before it, so the first cause is the one
  // reported.
  if (const int err = out->close(); err != 0 && result.ok()) {
    result = base::errorf("failed to close compressed log file: %s", base::errnoText(err));
  }
  // Any failure or early stop removes the partial ".gz" file and leaves the uncompressed backup
  // for the next pass.
  if (!result || !finished) {
    (void)platform::removeFile(dst);
    finished = false;
    return result;
  }
  if (auto removed = platform::removeFile(src); !removed) {
    return base::errorf("failed to delete log file: %s", cause(removed.error()));
  }
  return base::success();
}

}  // namespace

// "agent.log" splits into the prefix "agent-" and the extension ".log"; a name without a dot gets
// an empty extension. The upkeep thread starts last, once every member it reads is set.
RotatingFile::RotatingFile(RotatingFileOptions options)
    : opt_(std::move(options)), clock_(opt_.clock), dir_(dirOf(opt_.filename)) {
  std::string name = baseOf(opt_.filename);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) dot = name.size();
  prefix_ = name.substr(0, dot) + "-";
  ext_ = name.substr(dot);
  upkeep_ = std::jthread([this](std::stop_token stop) { upkeepLoop(stop); });
}

// The thread is stopped and joined before the file closes; a compression under way sees the stop
// at its next chunk and gives up.
RotatingFile::~RotatingFile() {
  upkeep_.request_stop();
  if (upkeep_.joinable()) upkeep_.join();
  std::lock_guard lock(mu_);
  closeLocked();
}

std::string RotatingFile::backupName(base::Time t) const {
  return dir_ + "/" + prefix_ + base::formatBackupStamp(t) + ext_;
}

bool RotatingFile::backupTime(std::string_view name, base::Time& t) const {
  if (name.size() < prefix_.size() + ext_.size()) return false;
  if (name.substr(0, prefix_.size()) != prefix_) return false;
  if (name.substr(name.size() - ext_.size()) != ext_) return false;
  return parseBackupStamp(name.substr(prefix_.size(), name.size() - prefix_.size() - ext_.size()),
                          t);
}

base::Result<void> RotatingFile::append(std::string_view bytes) {
  std::lock_guard lock(mu_);
  const int64_t len = static_cast<int64_t>(bytes.size());
  if (len > opt_.maxSize) {
    return base::errorf("write length %d exceeds maximum file size %d", len, opt_.maxSize);
  }
  if (!fd_) {
    auto r = openExistingOrNew(bytes.size());
    if (!r) return r;
  }
  // With maxSize 10 and 6 bytes already written, 4 more bytes fill the file exactly and stay in
  // it, while 5 bytes rotate the file first.
  if (size_ + len > opt_.maxSize) {
    auto r = rotateLocked();
    if (!r) return r;
  }
  auto w = platform::writeAll(fd_, bytes);
  // A failed write may still have written part of the bytes; the size is
  // then only an estimate, which rotation tolerates.
  size_ += len;
  return w;
}

void RotatingFile::write(std::string_view lines) {
  if (static_cast<int64_t>(lines.size()) <= opt_.maxSize) {
    (void)append(lines);
    return;
  }
  // A batch longer than a file goes in pieces of whole lines, so that a
  // line too long for any file is the only one lost.
  const size_t max = static_cast<size_t>(opt_.maxSize);
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = start;
    while (end < lines.size()) {
      const size_t nl = lines.find('\n', end);
      const size_t next = nl == std::string_view::npos ? lines.size() : nl + 1;
      // With max 10 and "aaaa\nbbbb\n" followed by a 15-byte line, the first pass takes the two
      // short lines (10 bytes) and stops where the long line would go past 10. The next pass takes
      // the long line alone because end == start, and append refuses it.
      if (next - start > max && end > start) break;
      end = next;
      if (end - start > max) break;  // one line longer than a file
    }
    (void)append(lines.substr(start, end - start));
    start = end;
  }
}

void RotatingFile::close() {
  std::lock_guard lock(mu_);
  closeLocked();
}

base::Result<void> RotatingFile::rotate() {
  std::lock_guard lock(mu_);
  return rotateLocked();
}

void RotatingFile::closeLocked() { fd_.reset(); }

// Upkeep is requested only when the new file opened; a failed rotation leaves fd_ closed, so the
// next append tries to open the file again.
base::Result<void> RotatingFile::rotateLocked() {
  closeLocked();
  auto r = openNew();
  if (!r) return r;
  requestUpkeep();
  return base::success();
}

base::Result<void> RotatingFile::openExistingOrNew(size_t writeLen) {
  // Upkeep is requested even when no rotation follows, so backups left by an earlier run are
  // pruned and compressed at the first write.
  requestUpkeep();
  auto st = platform::systemFileStamps().stat(opt_.filename);
  if (!st) {
    // A missing file is simply created; any other stat error is returned and nothing is opened.
    if (st.error().is(base::Code::kNotFound)) return openNew();
    return base::errorf("error getting log file info: %s", st.error());
  }
  // The same rule as for every later write: rotate only when the bytes
  // would take the file past maxSize (filling it exactly is fine).
  if (st->size + static_cast<int64_t>(writeLen) > opt_.maxSize) return rotateLocked();
  base::Result<base::UniqueFd> fd = platform::openForAppend(opt_.filename);
  if (!fd) {
    // The old file cannot be opened: start a new one.
    return openNew();
  }
  fd_ = std::move(*fd);
  size_ = st->size;
  return base::success();
}

base::Result<void> RotatingFile::openNew() {
  auto made = platform::makeDirAll(dir_, 0755);
  if (!made) return base::errorf("can't make directories for new logfile: %s", made.error());
  // An existing file is renamed to a backup stamped with the clock's current time before the new
  // one is created.
  if (platform::pathExists(opt_.filename)) {
    const std::string backup = backupName(clock_->now());
    if (auto renamed = platform::renameFile(opt_.filename, backup); !renamed) {
      return base::errorf("can't rename log file: %s", renamed.error());
    }
  }
  base::Result<base::UniqueFd> fd = platform::createOwnerOnly(opt_.filename);
  if (!fd) return base::errorf("can't open new logfile: %s", fd.error());
  fd_ = std::move(*fd);
  size_ = 0;
  return base::success();
}

void RotatingFile::requestUpkeep() {
  std::lock_guard lock(upkeepMu_);
  ++upkeepRequested_;
  upkeepCv_.notify_all();
}

void RotatingFile::waitForUpkeep() {
  std::unique_lock lock(upkeepMu_);
  // Only requests made before the call are waited for; with none pending, it returns at once.
  const uint64_t target = upkeepRequested_;
  upkeepCv_.wait(lock, [&] { return upkeepDone_ >= target; });
}

void RotatingFile::upkeepLoop(std::stop_token stop) {
  platform::lowerThreadPriority(kUpkeepNice);
  std::unique_lock lock(upkeepMu_);
  for (;;) {
    if (!upkeepCv_.wait(lock, stop, [&] { return upkeepDone_ < upkeepRequested_; })) {
      // Stopping: count what was asked as done so that no waiter hangs.
      upkeepDone_ = upkeepRequested_;
      upkeepCv_.notify_all();
      return;
    }
    const uint64_t target = upkeepRequested_;
    // The lock is released for the pass so that writers can keep requesting upkeep while files are
    // compressed.
    lock.unlock();
    // A compression whose backup the rotations since the pass began have
    // made due for removal is given up: the next pass removes it and then
    // compresses what stays.
    const bool complete = upkeepOnce([&](size_t newer) {
      if (stop.stop_requested()) return true;
      if (opt_.maxBackups <= 0) return false;
      std::lock_guard check(upkeepMu_);
      const uint64_t since = upkeepRequested_ - target;
      return since > 0 && newer + since >= static_cast<uint64_t>(opt_.maxBackups);
    });
    lock.lock();
    // A given-up pass leaves upkeepDone_ below `target`, while the rotations since then have
    // pushed upkeepRequested_ above it, so the wait's condition holds and another pass runs at
    // once.
    if (complete || stop.stop_requested()) upkeepDone_ = target;
    upkeepCv_.notify_all();
  }
}

// Returns false only when a compression was given up; an unreadable folder counts as a complete
// pass.
bool RotatingFile::upkeepOnce(const std::function<bool(size_t newer)>& superseded) {
  struct Backup {
    std::string name;
    base::Time t;
  };
  std::vector<Backup> files;
  base::Result<std::vector<platform::FolderEntry>> entries = platform::listFolder(dir_);
  if (!entries) return true;
  for (const platform::FolderEntry& entry : *entries) {
    if (!entry.regular) continue;
    const std::string& name = entry.name;
    base::Time t;
    if (backupTime(name, t)) {
      files.push_back({name, t});
      continue;
    }
    if (name.size() > kCompressSuffix.size() &&
        name.compare(name.size() - kCompressSuffix.size(), kCompressSuffix.size(),
                     kCompressSuffix) == 0 &&
        backupTime(std::string_view(name).substr(0, name.size() - kCompressSuffix.size()), t)) {
      files.push_back({name, t});
    }
  }
  // Sorted newest first, so a backup's index in this order is the number of backups newer than it;
  // the stable sort keeps listing order when stamps are equal.
  std::stable_sort(files.begin(), files.end(),
                   [](const Backup& a, const Backup& b) { return a.t.after(b.t); });

  std::vector<Backup> remove;
  if (opt_.maxBackups > 0 && static_cast<size_t>(opt_.maxBackups) < files.size()) {
    // A backup and its compressed copy count once.
    std::set<std::string> preserved;
    std::vector<Backup> remaining;
    for (auto& f : files) {
      std::string key = f.name;
      if (key.size() > kCompressSuffix.size() &&
          key.compare(key.size() - kCompressSuffix.size(), kCompressSuffix.size(),
                      kCompressSuffix) == 0) {
        key.resize(key.size() - kCompressSuffix.size());
      }
      preserved.insert(key);
      // With maxBackups 2 and the files, newest first, a.gz, b, b.gz and c, the keys are a, b, b
      // and c; the set reaches three entries only at c, so only c is removed.
      if (preserved.size() > static_cast<size_t>(opt_.maxBackups)) {
        remove.push_back(f);
      } else {
        remaining.push_back(f);
      }
    }
    files = std::move(remaining);
  }
  if (opt_.maxAgeDays > 0) {
    // The age limit applies to the backups the count limit kept, by their stamps: with maxAgeDays
    // 30, anything stamped more than 720 hours ago is removed.
    const base::Time cutoff = clock_->now().add(-(base::kHour * 24 * opt_.maxAgeDays));
    std::vector<Backup> remaining;
    for (auto& f : files) {
      if (f.t.before(cutoff)) {
        remove.push_back(f);
      } else {
        remaining.push_back(f);
      }
    }
    files = std::move(remaining);
  }
  for (const auto& f : remove) (void)platform::removeFile(dir_ + "/" + f.name);
  if (opt_.compress) {
    for (size_t newer = 0; newer < files.size(); ++newer) {
      const Backup& f = files[newer];
      if (f.name.size() >= kCompressSuffix.size() &&
          f.name.compare(f.name.size() - kCompressSuffix.size(), kCompressSuffix.size(),
                         kCompressSuffix) == 0) {
        continue;
      }
      const std::string src = dir_ + "/" + f.name;
      bool finished = false;
      auto r = compressFile(
          src, src + std::string(kCompressSuffix), [&] { return superseded(newer); }, finished);
      // A failed compression moves on to the next backup, while a given-up one ends the pass at
      // once.
      if (r.ok() && !finished) return false;
    }
  }
  return true;
}

}  // namespace agent
