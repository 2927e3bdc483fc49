// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "shell/single_instance.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Starts the real program in its own runtime and working directory, with an
// argument when given.
pid_t start_tarvik(const fs::path& runtime, const char* argument = nullptr) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (chdir(runtime.c_str()) != 0) _exit(99);
    execl(TARVIK_EXE, TARVIK_EXE, argument, nullptr);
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
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Ends a started copy whatever it is doing (nothing is left behind when a check fails).
void end(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != 0) return;  // gone and reaped already
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tarvik-guard-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Guard, SecondCopyOfTheProgramEndsWithCodeOne) {
  pid_t first = start_tarvik(dir_);
  // Wait until the first copy holds its lock.
  const std::string lock = (dir_ / "Tarvik.lock").string();
  for (int i = 0; i < 200 && !fs::exists(lock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(lock));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  pid_t second = start_tarvik(dir_);
  EXPECT_EQ(wait_exit(second, std::chrono::seconds(20)), 1);
  EXPECT_EQ(wait_exit(first, std::chrono::milliseconds(100)), -1) << "the first copy must be unaffected";

  kill(first, SIGKILL);
  wait_exit(first, std::chrono::seconds(5));
  // A killed copy leaves no stale guard.
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  SingleInstance again("Tarvik");
  EXPECT_TRUE(again.acquire());
}

TEST_F(Guard, ASecondCopyWithALinkHandsItToTheFirstAndEnds) {
  pid_t first = start_tarvik(dir_);
  const fs::path channel = dir_ / "Tarvik.invites";
  for (int i = 0; i < 250 && !fs::exists(channel); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(channel)) << "the first copy listens for links";
  if (fs::exists(channel)) {
    // A link the first copy refuses with a box: the hand-over itself is what counts here.
    pid_t second = start_tarvik(dir_, "tarvik:AQ");
    EXPECT_EQ(wait_exit(second, std::chrono::seconds(20)), 0);
    end(second);
    EXPECT_EQ(wait_exit(first, std::chrono::milliseconds(300)), -1) << "the first copy goes on";
  }
  end(first);

  // With nobody to take it (the guard held, nobody listening), the second
  // copy says so by its exit code.
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  SingleInstance holder("Tarvik");
  ASSERT_TRUE(holder.acquire());
  pid_t orphan = start_tarvik(dir_, "tarvik:AQ");
  EXPECT_EQ(wait_exit(orphan, std::chrono::seconds(20)), 1);
  end(orphan);
}

TEST_F(Guard, InProcessAcquireAndRelease) {
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  SingleInstance a("Probe");
  SingleInstance b("Probe");
  SingleInstance other("Other");
  EXPECT_TRUE(a.acquire());
  EXPECT_FALSE(b.acquire());
  EXPECT_TRUE(other.acquire()) << "another guard name is another lock";
  a.release();
  EXPECT_TRUE(b.acquire());
}

TEST_F(Guard, APlantedLinkIsNotFollowed) {
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  const fs::path target = dir_ / "victim";
  fs::create_symlink(target, dir_ / "Linked.lock");
  SingleInstance guard("Linked");
  EXPECT_TRUE(guard.acquire()) << "runs unguarded";
  EXPECT_FALSE(fs::exists(target)) << "nothing written through the link";
}

TEST(GuardPath, RuntimeDirElseTempWithUserId) {
  setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(SingleInstance::lock_path("Tarvik"), "/run/user/1234/Tarvik.lock");
  unsetenv("XDG_RUNTIME_DIR");
  std::string p = SingleInstance::lock_path("Tarvik");
  EXPECT_NE(p.find("Tarvik-" + std::to_string(getuid()) + ".lock"), std::string::npos);
}

}  // namespace
}  // namespace tarvik
