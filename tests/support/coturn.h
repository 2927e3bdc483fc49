// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// coturn's turnserver on loopback for one test: TCP relaying only, a realm,
// the users or the shared secret given, peers on loopback allowed (it
// refuses them otherwise), its files in a folder of its own. Stopped and
// waited for when it goes. available() is false where turnserver is not
// installed: the tests skip then.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ports.h"

namespace tarvik::testing {

inline constexpr const char* kTurnServer = "/usr/bin/turnserver";
inline constexpr const char* kRealm = "tarvik.test";

class Coturn {
 public:
  static bool available() { return ::access(kTurnServer, X_OK) == 0; }

  // options: "--lt-cred-mech", "-u", "alice:pw", ... or "--static-auth-secret", "s".
  // On port, or on a free one.
  explicit Coturn(std::vector<std::string> options, std::uint16_t port = 0)
      : port_(port ? port : free_port()) {
    std::vector<std::string> args = {kTurnServer, "-n", "--no-cli", "--log-file", "stdout", "--simple-log",
                                     "-L", "127.0.0.1", "-E", "127.0.0.1", "--listening-port",
                                     std::to_string(port_), "--realm", kRealm, "--allow-loopback-peers",
                                     "--no-tls", "--no-dtls", "--no-udp", "--pidfile", dir_ + "/turnserver.pid",
                                     "--userdb", dir_ + "/turndb"};
    args.insert(args.end(), options.begin(), options.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      // It goes with the test, also when the test dies.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      std::string log = dir_ + "/turnserver.log";
      if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) ::_exit(127);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(kTurnServer, argv.data());
      ::_exit(127);
    }
    // Up once it takes connections.
    for (int i = 0; i < 100 && !listening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Coturn() {
    stop();
    std::filesystem::remove_all(dir_);
  }
  // Ends the server, as a relay that goes away does.
  void stop() {
    if (pid_ <= 0) return;
    const pid_t pid = pid_;
    pid_ = -1;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  Coturn(const Coturn&) = delete;
  Coturn& operator=(const Coturn&) = delete;

  std::uint16_t port() const { return port_; }
  bool listening() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }
  std::string log() const {
    std::ifstream in(dir_ + "/turnserver.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  static std::string make_dir() {
    char name[] = "/tmp/tarvik-coturn-XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    return name;
  }
  std::string dir_ = make_dir();
  std::uint16_t port_;
  pid_t pid_ = -1;
};

}  // namespace tarvik::testing
