// A size-rotated log file.
//
// Lines are appended to one file. When a write would take the file past
// maxSize, the file is renamed to a backup named by the UTC time of the
// rotation ("agent.log" -> "agent-2006-01-02T15-04-05.000.log") and a new file
// is begun. Backup upkeep runs on a thread of its own after each rotation and
// at the first open: backups beyond the newest maxBackups and those older
// than maxAgeDays (by the time in their names) are removed, and the rest are
// compressed with gzip (".gz" added, the uncompressed copy removed).
//
// The file is opened on the first write, appending to existing content, and
// created owner-only (0600) when missing. close() closes it; the next write
// opens it again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/result.h"
#include "base/time.h"
#include "base/unique_fd.h"

namespace agent {

struct RotatingFileOptions {
  std::string filename;                // the current file's path
  int64_t maxSize = 10 * 1024 * 1024;  // bytes a file
  int maxBackups = 5;                  // 0: keep any number
  int maxAgeDays = 30;                 // 0: keep any age
  bool compress = true;
  const base::Clock* clock = nullptr;  // the rotations' times; must be set
};

class RotatingFile : public base::log::Sink {
 public:
  explicit RotatingFile(RotatingFileOptions options);
  ~RotatingFile() override;
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  // Appends `bytes` whole, rotating first when they would not fit. A write
  // longer than maxSize is refused.
  base::Result<void> append(std::string_view bytes);
  // base::log::Sink: whole lines; more than maxSize of them are appended a
  // file's worth of whole lines at a time, and only a line that cannot be
  // written (one longer than maxSize) is dropped.
  void write(std::string_view lines) override;
  // Closes the file; the next write opens it again.
  void close();
  // Starts a new file now.
  base::Result<void> rotate();
  // Waits until the backup upkeep requested so far has run.
  void waitForUpkeep();

  const std::string& filename() const { return opt_.filename; }

  // The backup name for a rotation at `t`, and the time a backup name
  // carries (false when `name` is not a backup of this file).
  std::string backupName(base::Time t) const;
  bool backupTime(std::string_view name, base::Time& t) const;

 private:
  base::Result<void> openExistingOrNew(size_t writeLen);
  base::Result<void> openNew();
  base::Result<void> rotateLocked();
  void closeLocked();
  void requestUpkeep();
  void upkeepLoop(std::stop_token stop);
  // One pass; false when `superseded` (given the number of kept backups
  // newer than the one being compressed) cut it short.
  bool upkeepOnce(const std::function<bool(size_t newer)>& superseded);

  RotatingFileOptions opt_;
  const base::Clock* clock_;
  std::string dir_;
  std::string prefix_;  // "agent-"
  std::string ext_;     // ".log"

  std::mutex mu_;  // guards fd_ and size_
  base::UniqueFd fd_;
  int64_t size_ = 0;

  std::mutex upkeepMu_;
  std::condition_variable_any upkeepCv_;
  uint64_t upkeepRequested_ = 0;
  uint64_t upkeepDone_ = 0;
  std::jthread upkeep_;  // last member: stopped and joined first
};

}  // namespace agent
