// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The core's one window interface as the Qt window provides it: sends go to
// the lounge, frames and sounds to the display, texts to the caption, the
// chat log and the side panel, boxes over the main window (window-modal: they
// answer through their callback from the event loop).
#include "record/window_port.h"

namespace tarvik {

class MainWindow;

class ShellWindowPort : public WindowPort {
 public:
  explicit ShellWindowPort(MainWindow& window) : window_(window) {}

  int send(const StatePacket& packet) override;
  void redraw() override;
  void sound(int n) override;
  void set_caption(const std::string& caption) override;
  void set_side_values(const std::string& players, const std::string& points) override;
  void chat_append(const std::string& line) override;
  void chat_clear() override;
  void message_box(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons,
                   std::function<void(MsgAnswer)> answered) override;
  void request_frames() override;
  void start_hall_timers() override;

 private:
  MainWindow& window_;
};

}  // namespace tarvik
