// SPDX-License-Identifier: GPL-3.0-or-later
#include "single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace hostpeek {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the real program with its own runtime directory.
pid_t start_hostpeek(const fs::path& runtime) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(HOSTPEEK_EXE, HOSTPEEK_EXE, nullptr);
    _exit(98);
  }
  return pid;
}

// Exit code of pid, or -1 when it still runs after the wait.
int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

class HostpeekGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hostpeek-guard-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    for (pid_t pid : started_) {
      kill(pid, SIGKILL);
      wait_exit(pid, 5s);
    }
    fs::remove_all(dir_);
  }
  // Starts a copy that the fixture ends, whatever the test's outcome.
  pid_t start() { return started_.emplace_back(start_hostpeek(dir_)); }
  // Exit code of a started copy, or -1 when it still runs after the wait.
  int wait(pid_t pid, std::chrono::milliseconds limit) {
    int code = wait_exit(pid, limit);
    if (code != -1) std::erase(started_, pid);  // reaped: its id may be reused
    return code;
  }
  fs::path dir_;
  std::vector<pid_t> started_;
};

TEST_F(HostpeekGuard, SecondCopyOfTheProgramEndsWithCodeOne) {
  pid_t first = start();
  // Wait until the first copy holds its lock.
  const fs::path lock = dir_ / "Hostpeek.lock";
  for (int i = 0; i < 500 && !fs::exists(lock); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(lock));
  std::this_thread::sleep_for(200ms);
  {
    SingleInstance probe("Hostpeek");
    ASSERT_FALSE(probe.acquire()) << "the first copy does not hold the guard";
  }

  pid_t second = start();
  EXPECT_EQ(wait(second, 20s), 1);
  EXPECT_EQ(wait(first, 100ms), -1) << "the first copy must be unaffected";

  kill(first, SIGKILL);
  ASSERT_NE(wait(first, 5s), -1);
  SingleInstance again("Hostpeek");
  EXPECT_TRUE(again.acquire()) << "a killed copy leaves no stale guard";
}

TEST_F(HostpeekGuard, OneHolderPerName) {
  {
    SingleInstance a("Probe");
    SingleInstance b("Probe");
    SingleInstance other("Other");
    EXPECT_TRUE(a.acquire());
    EXPECT_FALSE(b.acquire());
    EXPECT_TRUE(other.acquire()) << "another name is another lock";
  }
  SingleInstance c("Probe");
  EXPECT_TRUE(c.acquire()) << "the guard ends with its holder";
}

TEST_F(HostpeekGuard, PlantedLockFilesAreNotTrusted) {
  // A link planted where the lock file goes is not followed.
  const fs::path target = dir_ / "target";
  fs::create_symlink(target, dir_ / "Linked.lock");
  SingleInstance linked("Linked");
  EXPECT_TRUE(linked.acquire()) << "runs unguarded rather than not at all";
  EXPECT_FALSE(fs::exists(target)) << "the link was followed";

  // Another user's lock file, locked by that user, does not keep us out.
  const fs::path foreign = dir_ / "Foreign.lock";
  int fd = ::open(foreign.c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  if (::fchown(fd, getuid() + 1, static_cast<gid_t>(-1)) != 0) {
    ::close(fd);
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  SingleInstance ours("Foreign");
  EXPECT_TRUE(ours.acquire());
  ::close(fd);
}

TEST(HostpeekGuardPath, RuntimeDirElseTempWithUserId) {
  setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(SingleInstance::lock_path("Hostpeek"), "/run/user/1234/Hostpeek.lock");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(fs::path(SingleInstance::lock_path("Hostpeek")).filename(),
            "Hostpeek-" + std::to_string(getuid()) + ".lock");
}

}  // namespace
}  // namespace hostpeek
