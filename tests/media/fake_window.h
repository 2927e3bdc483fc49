#pragma once
// A WindowPort that records what the core asks of the window.
#include <functional>
#include <string>
#include <vector>

#include "net/window_port.h"

namespace tarvik::testing {

struct FakeWindow : WindowPort {
  struct Box {
    std::string text, caption;
  };
  int send(const StatePacket&) override { return 0; }
  void redraw() override {}
  void sound(int) override {}
  void set_caption(const std::string&) override {}
  void set_side_values(const std::string&, const std::string&) override {}
  void chat_append(const std::string&) override {}
  void chat_clear() override {}
  MsgAnswer message_box(const std::string& text, const std::string& caption, MsgIcon,
                        MsgButtons) override {
    boxes.push_back({text, caption});
    if (while_box_open) while_box_open();  // what a nested event loop might run
    return MsgAnswer::Ok;
  }
  void process_events() override {}
  void start_hall_timers() override {}

  std::vector<Box> boxes;
  std::function<void()> while_box_open;
};

}  // namespace tarvik::testing
