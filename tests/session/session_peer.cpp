// SPDX-License-Identifier: GPL-3.0-or-later
// A session client in a process of its own, driven line by line on stdin,
// for the tests that kill or freeze a process. Prints what it receives:
//   sys <kind> <id>       a system message
//   msg <from> <text>     a player message
// Commands (argv[1] is the session port):
//   create | join <address> -> ok <id> <port> | err <code>
//   send <text>             -> err <code> on failure
//   flood <n>               n messages of 2244 bytes ("flood <i> xxx..."), waiting while busy
//                           -> flooded
//   burst <n> <text>        n short messages "<text> <i>" at once, busy ones not retried
//                           -> burst <sent> <refused>
//   players                 -> players <id> <id> ...
//   reach <entry> ...       the addresses to give the others ("L127.0.0.1:4000")
//   relayed                 -> relayed <address:port> once the relayed address is there
//                              (a relay in TARVIK_RELAY), or norelay <state> after 10 s
//   quit
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "session/session_client.h"

using namespace tarvik::net;

namespace {

std::mutex out_mutex;

void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  PeerSession session(testing::fast_settings(static_cast<std::uint16_t>(std::stoi(argv[1]))));
  std::vector<Provider> providers;
  session.enum_connections(providers);
  session.initialize_connection(providers.at(0));
  session.set_relay(tarvik::relay::relay_from_environment());

  std::mutex m;
  std::condition_variable cv;
  bool signalled = false;
  bool done = false;
  std::thread drainer([&] {
    for (;;) {
      {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return signalled || done; });
        if (done) return;
        signalled = false;
      }
      std::uint32_t from = 0;
      std::vector<std::uint8_t> data;
      while (session.receive(from, data) == DP_OK) {
        testing::Received r{from, data};
        if (from == DPID_SYSMSG) {
          std::uint32_t kind = 0;
          std::memcpy(&kind, data.data(), 4);
          say("sys " + std::to_string(kind) + " " + std::to_string(r.system_id()));
        } else {
          say("msg " + std::to_string(from) + " " + r.text().substr(0, 64));
        }
      }
    }
  });
  auto notify = [&] {
    std::lock_guard lock(m);
    signalled = true;
    cv.notify_one();
  };

  std::uint32_t id = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "create" || command == "join") {
      SessionDesc d;
      d.application = kTarvikApplication;
      d.flags = testing::kTestFlags;
      d.max_players = kMaxPlayers;
      d.name = testing::kTestSessionName;
      in >> d.host_address;
      std::int32_t r = session.open(d, command == "create" ? OpenMode::Create : OpenMode::Join);
      if (r == DP_OK) r = session.create_player(id, notify);
      say(r == DP_OK ? "ok " + std::to_string(id) + " " + std::to_string(session.port()) : "err " + std::to_string(r));
    } else if (command == "reach") {
      std::vector<std::string> entries;
      for (std::string e; in >> e;) entries.push_back(e);
      session.set_reachable(entries);
    } else if (command == "send") {
      std::string text = line.size() > 5 ? line.substr(5) : "";
      std::int32_t r = session.send(id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, text.data(), text.size());
      if (r != DP_OK) say("err " + std::to_string(r));
    } else if (command == "flood") {
      int n = 0;
      in >> n;
      for (int i = 0; i < n; ++i) {
        std::string text = "flood " + std::to_string(i) + " ";
        text.resize(2244, 'x');
        std::int32_t r;
        while ((r = session.send(id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, text.data(), text.size())) == DPERR_BUSY)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (r != DP_OK) say("err " + std::to_string(r));
      }
      say("flooded");
    } else if (command == "burst") {
      int n = 0;
      std::string word;
      in >> n >> word;
      int sent = 0, refused = 0;
      for (int i = 0; i < n; ++i) {
        std::string text = word + " " + std::to_string(i);
        std::int32_t r = session.send(id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, text.data(), text.size());
        if (r == DP_OK)
          ++sent;
        else if (r == DPERR_BUSY)
          ++refused;
        else
          say("err " + std::to_string(r));
      }
      say("burst " + std::to_string(sent) + " " + std::to_string(refused));
    } else if (command == "players") {
      std::vector<std::uint32_t> players;
      session.enum_players(players);
      std::string out = "players";
      for (auto p : players) {
        out += ' ';
        out += std::to_string(p);
      }
      say(out);
    } else if (command == "passed") {
      say("passed " + std::to_string(session.stats().frames_passed_on));
    } else if (command == "kept") {
      say("kept " + std::to_string(session.stats().frames_kept));
    } else if (command == "relayed") {
      using State = tarvik::relay::RelayAllocation::State;
      auto relayed = [&]() -> std::string {
        for (int i = 0; i < 100; ++i) {
          const auto status = session.relay_status();
          if (!status) return "norelay none";
          if (status->state == State::Ready && status->relayed)
            return "relayed " + status->relayed->address().to_string() + ":" + std::to_string(status->relayed->port());
          if (status->state != State::Allocating) return "norelay " + std::to_string(static_cast<int>(status->state));
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "norelay allocating";
      };
      say(relayed());
    } else if (command == "quit") {
      break;
    }
  }
  {
    std::lock_guard lock(m);
    done = true;
    cv.notify_one();
  }
  drainer.join();
  session.close();
  return 0;
}
