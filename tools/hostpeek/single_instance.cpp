// SPDX-License-Identifier: GPL-3.0-or-later
#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace hostpeek {

SingleInstance::SingleInstance(const std::string& name) : path_(lock_path(name)) {}

SingleInstance::~SingleInstance() { release(); }

std::string SingleInstance::lock_path(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/" + name + ".lock";
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return (tmp / (name + "-" + std::to_string(getuid()) + ".lock")).string();
}

bool SingleInstance::acquire() {
  if (fd_ >= 0) return true;
  // The temp directory is shared with other users: follow no link, and trust
  // only a file of our own, so nobody else can keep the program from starting.
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  struct stat st{};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_uid != ::getuid())) {
    ::close(fd);
    fd = -1;
  }
  // Without a usable lock file nothing tells of another copy: run unguarded
  // rather than never start.
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void SingleInstance::release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace hostpeek
