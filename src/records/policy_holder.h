// The policy holder and its watcher.
//
// The agent's start-up owns one holder, `pol`, and hands it to the
// components that read the policy; they read it through get(), which hands
// out an immutable snapshot of the installed record. A reload decodes a fresh
// record and installs it whole, so a snapshot stays valid and unchanged for as
// long as its holder keeps it. Nobody changes a record after it is installed.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "base/time.h"
#include "records/policy.h"

namespace records {

// How often the watcher looks at the policy file's modification time.
inline constexpr base::Duration kPolicyCheckInterval = base::Duration(2'000'000'000);

// The holder of the installed policy: the record, the file's path and the
// modification time of the file the record was decoded from.
class policyHolder {
 public:
  // `clock` paces the watcher; it must outlive the holder.
  explicit policyHolder(const base::Clock& clock);
  ~policyHolder();
  policyHolder(const policyHolder&) = delete;
  policyHolder& operator=(const policyHolder&) = delete;

  // The policy file's path; set before the first load.
  void setPath(std::string path);
  std::string path() const;

  // The installed record (never null). Before the first install it holds the
  // defaults of a default-constructed Policy.
  std::shared_ptr<const Policy> get() const;
  // The modification time of the installed file; zero before the first
  // install.
  base::Time modTime() const;

  // Reads, decodes and installs the file at path(). The file's modification
  // time is taken from the opened file before it is read; when the file
  // cannot be opened, its time cannot be read, or its text does not decode,
  // the error is returned and nothing changes.
  base::Result<void> load();

  // Installs `p` with the modification time `mt`, as load does. For tests
  // and for callers that build a policy in memory.
  void install(Policy p, base::Time mt = {});

  // One check of the reload loop: when the file's modification time can be
  // read and is strictly later than modTime(), load it; on success log
  // "reloaded policy: %s". True when a reload was installed.
  bool checkOnce();

  // The reload loop: checkOnce every kPolicyCheckInterval, paced by the
  // clock, until `stop` is requested.
  void watch(std::stop_token stop);

  // Runs watch on a thread of the holder's own; stopWatching (or the
  // destructor) stops and joins it. Starting twice restarts the loop.
  void startWatching();
  void stopWatching();

 private:
  const base::Clock& clock_;
  // A get() copies one pointer under the lock; a reload swaps it.
  mutable base::Mutex mu_;
  std::shared_ptr<const Policy> p_ GUARDED_BY(mu_);
  base::Time mt_ GUARDED_BY(mu_);
  mutable base::Mutex pathMu_;
  std::string path_ GUARDED_BY(pathMu_);
  base::Mutex watcherMu_;
  std::jthread watcher_ GUARDED_BY(watcherMu_);
};

}  // namespace records
