// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one narrow interface through which the core reaches the window.
// The Qt shell implements it; tests implement it with a scripted stand-in.
// All texts here are UTF-8: the window's side of the CP932 border.
#include <functional>
#include <string>

namespace tarvik {

struct StatePacket;

enum class MsgIcon { None, Warning, Error, Information, Question };
enum class MsgButtons { Ok, OkCancel };
enum class MsgAnswer { Ok, Cancel };

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // Sends the whole record to every other player, guaranteed delivery.
  // Negative on failure.
  virtual int send(const StatePacket& packet) = 0;
  // Draws the current screen completely and presents it (draw_frame).
  virtual void redraw() = 0;
  // Plays sound effect n (oto): nothing while sound is off or n is unknown.
  virtual void sound(int n) = 0;
  virtual void set_caption(const std::string& caption) = 0;
  // The side panel's player count and points.
  virtual void set_side_values(const std::string& players, const std::string& points) = 0;
  virtual void chat_append(const std::string& line) = 0;
  virtual void chat_clear() = 0;
  // Shows a box over the window and returns at once; answered (when set)
  // gets the player's answer, once, from the window's event loop. The
  // window takes no other input meanwhile.
  virtual void message_box(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons,
                           std::function<void(MsgAnswer)> answered) = 0;
  // The timeline has steps to run: the window calls Timeline::advance once
  // a frame, from its event loop, until it is idle or waits for an answer.
  virtual void request_frames() = 0;
  // The player is in the Bingo hall: starts the hall clock and, in windowed
  // mode, the frame timer, unless they run already. Neither stops again.
  virtual void start_hall_timers() = 0;
};

}  // namespace tarvik
