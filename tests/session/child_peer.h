// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs session_peer as a child process: commands go to its stdin, the lines
// it prints are collected and can be waited for.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Declared here so that posix_spawnp can hand the parent's environment to the child.
extern char** environ;

namespace tarvik::net::testing {

// Keeps the child's pid, the write end of its stdin and the read end of its stdout; a reader
// thread appends each complete line to lines_ under mutex_ and wakes any waiter through cv_.
class ChildPeer {
 public:
  // The port is passed as the program's only argument.
  ChildPeer(const std::string& program, std::uint16_t port) : ChildPeer({program, std::to_string(port)}) {}

  // The program and its arguments, e.g. {"unshare", "-n", program, port}.
  explicit ChildPeer(std::vector<std::string> args) {
    // to_child[0] becomes the child's stdin and from_child[1] its stdout. The parent's ends are
    // closed in the child, and the child's ends are closed in the parent after the spawn. Without
    // this, read on from_ would never return 0 after the child exits.
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::vector<char*> argv;
    // These pointers point into args, which stays alive until posix_spawnp returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawnp looks argv[0] up on PATH. On failure pid_ is -1, and the destructor then sends
    // no signals.
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_ = to_child[1];
    from_ = from_child[0];
    reader_ = std::thread([this] { read_lines(); });
  }

  // The child is killed and reaped before the reader is joined. The reader only returns once
  // read() gives 0 or an error, which needs the child's stdout end to be closed.
  ~ChildPeer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(to_);
    reader_.join();
    ::close(from_);
  }

  // The newline ends the command line; the result of write is discarded, and a short write is not
  // retried.
  void command(const std::string& line) {
    std::string l = line + "\n";
    (void)!::write(to_, l.data(), l.size());
  }

  // Sends any signal to the child, for example a stop that freezes it until SIGCONT.
  void signal(int sig) { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }

  // Waits until a line equal to `line` has been printed (at or after `from`,
  // an index into lines()); returns its index or -1.
  int wait_line(const std::string& line, std::chrono::milliseconds limit = std::chrono::milliseconds(8000),
                std::size_t from = 0) {
    return wait_for([&](const std::string& l) { return l == line; }, limit, from);
  }
  int wait_prefix(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::milliseconds(8000),
                  std::size_t from = 0) {
    // rfind(prefix, 0) == 0 matches only when the line starts with prefix.
    return wait_for([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, limit, from);
  }

  // Counts every line printed so far, whatever index a wait started from.
  std::size_t count_prefix(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

  // Returns a copy taken under the lock, so callers can index it without holding mutex_.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // "create" or "join <address>": the player id and the port, or {0, 0}.
  std::pair<std::uint32_t, std::uint16_t> open(const std::string& how) {
    // Lines printed before the command are skipped, so an older ok or err line is not taken as the
    // answer. "ok 7 5000" gives {7, 5000}; an err line or a timeout gives {0, 0}.
    std::size_t before = lines().size();
    command(how);
    int i = wait_for([](const std::string& l) { return l.rfind("ok ", 0) == 0 || l.rfind("err ", 0) == 0; },
                     std::chrono::milliseconds(8000), before);
    if (i < 0) return {0, 0};
    std::istringstream in(lines()[static_cast<std::size_t>(i)]);
    std::string ok;
    std::uint32_t id = 0;
    std::uint16_t port = 0;
    in >> ok >> id >> port;
    return ok == "ok" ? std::pair{id, port} : std::pair<std::uint32_t, std::uint16_t>{0, 0};
  }

 private:
  // Each wake-up rescans lines_ from `from` and stops at the first match; the result is -1 if the
  // time limit passes with no match.
  template <class Pred>
  int wait_for(Pred pred, std::chrono::milliseconds limit, std::size_t from) {
    std::unique_lock lock(mutex_);
    int found = -1;
    cv_.wait_for(lock, limit, [&] {
      for (std::size_t i = from; i < lines_.size(); ++i)
        if (pred(lines_[i])) {
          found = static_cast<int>(i);
          return true;
        }
      return false;
    });
    return found;
  }

  // Bytes are gathered until a '\n' and each line is stored without it; all waiters are woken per
  // line. A last line with no newline is never stored.
  void read_lines() {
    std::string partial;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(from_, buf, sizeof buf);
      if (n <= 0) return;
      partial.append(buf, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = partial.find('\n')) != std::string::npos) {
        std::lock_guard lock(mutex_);
        lines_.push_back(partial.substr(0, nl));
        partial.erase(0, nl + 1);
        cv_.notify_all();
      }
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

}  // namespace tarvik::net::testing
