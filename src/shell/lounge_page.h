// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window inside the lounge: the play area (480 x 280, top left), the
// chat panel below it (the log, the line and 送信) and the side panel to the
// right of it with the player count and the points, seen in full screen
// only. Pointer, chat and the Bingo hall's clock reach the core through the
// inbox, one at a time with the received messages.
#include <QWidget>
#include <string>

class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace tarvik {

struct Core;
class InputLimit;
class PlayArea;

class LoungePage : public QWidget {
 public:
  LoungePage(Core& core, QWidget* parent);

  PlayArea* play_area() const { return play_area_; }

  // What the core shows here (UTF-8).
  void set_side_values(const std::string& players, const std::string& points);
  void chat_append(const std::string& line);
  void chat_clear();
  // The log and the line emptied, for a player back at the set-up.
  void clear_chat();

  // Where Enter sends the chat line: the line itself, and, once in the
  // lounge, where no control takes it (the play area, or passed up to the
  // page).
  bool is_chat_line(const QWidget* w) const;
  bool is_open_ground(const QWidget* w) const;
  // An input method's conversion is open in w: Enter is the input method's.
  bool conversion_open_at(const QWidget* w) const;
  void send_chat_line();

  // The Bingo hall's clock: started when the player enters the hall,
  // stopped only when it goes back to the set-up.
  void start_hall_clock();
  void stop_hall_clock();

 private:
  void build_chat_panel();
  void build_side_panel();
  void pointer_moved(int x, int y);
  void button_released(Qt::MouseButton button, int x, int y);
  void hall_clock_fired();

  Core& core_;
  PlayArea* play_area_;
  QFrame* chat_panel_;
  QPlainTextEdit* chat_log_;
  QLineEdit* chat_line_;
  // Holds the chat line to what can be sent and shown after the name.
  InputLimit* chat_limit_;
  QLineEdit* player_count_box_;
  QLineEdit* points_box_;
  QTimer* hall_clock_;
};

}  // namespace tarvik
