#pragma once
// One copy of Hostpeek per user: an exclusive flock on a lock file. The
// kernel drops the lock when the process ends, so a crash leaves no stale
// guard behind.
#include <string>

namespace hostpeek {

class SingleInstance {
 public:
  explicit SingleInstance(const std::string& name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when another copy holds the guard.
  bool acquire();

  // $XDG_RUNTIME_DIR/<name>.lock, else <tmp>/<name>-<uid>.lock.
  static std::string lock_path(const std::string& name);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace hostpeek
