// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One copy of Hostpeek per user: an exclusive flock on a lock file. The
// kernel drops the lock when the process ends, so a crash leaves no stale
// guard behind.
//
// Tarvik has the same guard (src/shell/single_instance.h), kept equal line
// for line on purpose: the two programs share no code, so either can be
// built, shipped and changed alone. A change to one goes to the other.
#include <string>

namespace hostpeek {

class SingleInstance {
 public:
  explicit SingleInstance(const std::string& name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process now holds the guard; false when another copy does.
  bool acquire();
  void release();

  // $XDG_RUNTIME_DIR/<name>.lock, else <tmp>/<name>-<uid>.lock.
  static std::string lock_path(const std::string& name);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace hostpeek
