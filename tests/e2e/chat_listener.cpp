// SPDX-License-Identifier: GPL-3.0-or-later
// A player without a window, for the end-to-end scripts: hosts a session
// (the port from TARVIK_PORT) under the name given, and prints every line of
// its chat log to stdout as it comes (UTF-8, one a line) until the given
// number of seconds has passed.
//
// Usage: chat_listener name seconds
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "games/games.h"
#include "record/context.h"
#include "lounge/lounge.h"
#include "record/sjis.h"
#include "support/fake_window.h"

int main(int argc, char** argv) {
  using namespace tarvik;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s name seconds\n", argv[0]);
    return 2;
  }
  testing::FakeWindow win;
  Context ctx{win};
  Lounge lounge(ctx);
  Games games{ctx, lounge.receiver()};
  games.name_waiting_room();
  win.on_send = [&lounge](const StatePacket& p) { return lounge.send(p); };
  ctx.own_name = sjis::from_utf8(argv[1]);

  std::atomic<int> waiting{0};
  if (lounge.new_session_object() != 0) return 1;
  lounge.set_address_prompt([] { return std::optional<std::string>(std::string()); });
  if (lounge.search(0).end_code != 0 || lounge.create_session() != 0) return 1;
  if (lounge.open_lobby(ctx.own_name, [&waiting] { waiting.fetch_add(1); }) != 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);

  std::size_t printed = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  while (std::chrono::steady_clock::now() < end) {
    if (waiting.exchange(0) > 0) lounge.inbox().notify();
    win.run_frames(ctx.timeline);
    // A clear starts the log anew; the script only looks for lines.
    if (win.chat.size() < printed) printed = 0;
    for (; printed < win.chat.size(); ++printed) std::printf("%s\n", win.chat[printed].c_str());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  lounge.close();
  return 0;
}
