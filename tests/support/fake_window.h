// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted stand-in for the window: records what the core shows and sends,
// answers message boxes at once from a script (OK when the script is empty),
// and runs the core's timeline when the test says so (run_frames), as the
// window's event loop would. Texts are recorded as the core hands them over
// (UTF-8).
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "record/state_packet.h"
#include "record/timeline.h"
#include "record/window_port.h"

namespace tarvik::testing {

struct ShownBox {
  std::string text;
  std::string caption;
  MsgIcon icon;
  MsgButtons buttons;
};

class FakeWindow : public WindowPort {
 public:
  // Where a send goes; unset, every send succeeds and is only recorded.
  std::function<int(const StatePacket&)> on_send;
  // Runs while a message box is shown, before it is answered.
  std::function<void()> on_box;
  // Runs at each redraw, to look at the state a frame shows.
  std::function<void()> on_redraw;
  // Runs where the window lets waiting events run: before each frame of the
  // timeline.
  std::function<void()> on_process_events;
  // Answers for the next message boxes, in order.
  std::deque<MsgAnswer> answers;
  // Boxes stay open until answer() is called, as a player takes time to.
  bool hold_answers = false;
  std::deque<std::function<void(MsgAnswer)>> open_boxes;
  // What a send returns when on_send is unset.
  int send_result = 0;

  std::vector<StatePacket> sent;
  std::vector<std::string> captions;
  std::vector<std::pair<std::string, std::string>> side_values;
  std::vector<std::string> chat;  // the log as it stands
  int chat_clears = 0;
  std::vector<ShownBox> boxes;
  std::vector<int> sounds;
  std::vector<int> redraws_at_sound;  // how many redraws came before each sound
  int redraws = 0;
  int processed = 0;  // passes of the event loop between frames
  int frame_requests = 0;
  int hall_timer_starts = 0;

  int send(const StatePacket& packet) override {
    sent.push_back(packet);
    return on_send ? on_send(packet) : send_result;
  }
  void redraw() override {
    ++redraws;
    if (on_redraw) on_redraw();
  }
  void sound(int n) override {
    sounds.push_back(n);
    redraws_at_sound.push_back(redraws);
  }
  void set_caption(const std::string& caption) override { captions.push_back(caption); }
  void set_side_values(const std::string& players, const std::string& points) override {
    side_values.emplace_back(players, points);
  }
  void chat_append(const std::string& line) override { chat.push_back(line); }
  void chat_clear() override {
    chat.clear();
    ++chat_clears;
  }
  void message_box(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons,
                   std::function<void(MsgAnswer)> answered) override {
    boxes.push_back({text, caption, icon, buttons});
    if (on_box) on_box();
    if (hold_answers) {
      open_boxes.push_back(std::move(answered));
      return;
    }
    MsgAnswer a = MsgAnswer::Ok;
    if (!answers.empty()) {
      a = answers.front();
      answers.pop_front();
    }
    if (answered) answered(a);
  }
  void request_frames() override { ++frame_requests; }
  // The player answers the box opened first of those still open.
  void answer(MsgAnswer a) {
    std::function<void(MsgAnswer)> answered = std::move(open_boxes.front());
    open_boxes.pop_front();
    if (answered) answered(a);
  }

  // The window's event loop over the timeline: events, then a frame, until
  // nothing is left to run.
  // Something the test does between two frames (a click) runs no frames of
  // its own: the loop already running goes on with them.
  void run_frames(Timeline& timeline) {
    if (running_frames_) return;
    running_frames_ = true;
    while (!timeline.idle() && !timeline.waiting()) {
      between_frames();
      timeline.advance();
    }
    running_frames_ = false;
  }
  virtual void between_frames() {
    ++processed;
    if (on_process_events) on_process_events();
  }
  void start_hall_timers() override { ++hall_timer_starts; }

  std::string caption() const { return captions.empty() ? std::string() : captions.back(); }
  // The types sent, in order.
  std::vector<int> sent_types() const {
    std::vector<int> types;
    for (const auto& p : sent) types.push_back(p.type);
    return types;
  }

 private:
  bool running_frames_ = false;
};

}  // namespace tarvik::testing
