// SPDX-License-Identifier: GPL-3.0-or-later
// A session client in a process of its own, driven line by line on stdin,
// for the tests that kill or freeze a process. Prints what it receives:
//   sys <kind> <id>       a system message
//   msg <from> <text>     a player message (its first 64 bytes; a padded
//                         text ends at the padding, marked "(not as sent)"
//                         when the padding did not come as zero bytes)
// Commands (argv[1] is the session port, argv[2], if given, the broadcast
// address of the LAN search in place of loopback's):
//   create | join <address> -> ok <id> <port> | err <code>
//   search [address]        the LAN, or one address -> found <host address> ... searched <n> | err <code>
//   send <text>             the text padded with zero bytes to a lounge record's size,
//                           as the lounge's records are (shown without them)
//                           -> err <code> on failure
//   flood <n>               n messages of 2244 bytes ("flood <i> xxx..."), waiting while busy
//                           -> flooded
//   burst <n> <text>        n short messages "<text> <i>" at once, busy ones not retried
//                           -> burst <sent> <refused>
//   players                 -> players <id> <id> ...
//   reach <entry> ...       the addresses to give the others ("L127.0.0.1:4000")
//   relayed                 -> relayed <address:port> once the relayed address is there
//                              (a relay in TARVIK_RELAY), or norelay <state> after 10 s
//   quit
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "session/session_client.h"
#include "wire/wire.h"

using namespace tarvik::net;

namespace {

std::mutex out_mutex;

void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// A received text as the tests read it.
std::string shown(const std::string& text) {
  const std::size_t end = text.find('\0');
  if (end == std::string::npos) return text.substr(0, 64);
  const bool padded = text.size() == wire::kRecordSize && text.find_first_not_of('\0', end) == std::string::npos;
  return text.substr(0, std::min<std::size_t>(end, 64)) + (padded ? "" : " (not as sent)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SessionSettings settings = testing::fast_settings(static_cast<std::uint16_t>(std::stoi(argv[1])));
  if (argc > 2) settings.broadcast = argv[2];
  PeerSession session(settings);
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
          say("msg " + std::to_string(from) + " " + shown(r.text()));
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
    } else if (command == "search") {
      std::string address;
      in >> address;
      session.set_address_prompt([address] { return std::optional<std::string>(address); });
      std::vector<SessionDesc> found;
      const std::int32_t r = session.enum_sessions(kTarvikApplication, found);
      for (const auto& f : found) say("found " + f.host_address);
      say(r == DP_OK ? "searched " + std::to_string(found.size()) : "err " + std::to_string(r));
    } else if (command == "reach") {
      std::vector<std::string> entries;
      for (std::string e; in >> e;) entries.push_back(e);
      session.set_reachable(entries);
    } else if (command == "send") {
      std::string text = line.size() > 5 ? line.substr(5) : "";
      text.resize(wire::kRecordSize, '\0');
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
