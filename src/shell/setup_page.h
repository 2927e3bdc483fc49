// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window before the lounge (詳細設定): the player's name and the password
// of a lounge it would host, the provider with its ＯＫ, which searches, and
// the sessions found with サーバー / クライアント and the ＯＫ that creates or
// joins.
#include <QWidget>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "invite/invite_link.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTimer;

namespace tarvik {

struct Core;
class InputLimit;
class Settings;

class SetupPage : public QWidget {
 public:
  struct Hooks {
    // Ends the program with the box of an end code; the page does nothing
    // more after it.
    std::function<void(int code)> end_program;
    // The session is created or joined: the window enters the lounge.
    std::function<void()> session_open;
  };
  SetupPage(Core& core, Settings& settings, Hooks hooks, QWidget* parent);

  // The controls as the set-up starts: the search ahead, the session list
  // and its choice hidden.
  void show_start();
  // The set-up again after a lost session: nothing found, the name editable.
  void start_afresh();
  // The password box is emptied when the lounge opens.
  void leave();

  // A fresh session object; its providers fill the provider box.
  void offer_providers();

  // name.det into the context and the name box.
  void load_name();
  // The name box into the context and name.det; a failed write ends the
  // program (false).
  bool save_name();

  // A dialog of the set-up awaits its answer, or the key is being made.
  bool waiting() const { return asking_ || opening(); }
  // The session is being created or joined on another thread: the window
  // takes no input meanwhile.
  bool opening() const { return opening_.valid(); }

  // An input method's conversion is open in w: Enter is the input method's.
  bool conversion_open_at(const QWidget* w) const;

  // Joins the lounge of an invite link from wherever the set-up stands:
  // the name as in the name box (saved), a fresh session object, then the
  // link's ways in, with no list and no prompt. A link that cannot take the
  // player in says why, and the set-up starts again.
  void join_by_link(const invite::InviteLink& link);

 private:
  void build_name_group();
  void build_provider_group();
  void build_session_group();
  void search_sessions();
  // The name box's name saved and taken for the lounge, the name and the
  // provider's ＯＫ then disabled. False when there is no name or the end
  // of the program is under way.
  bool take_name();
  void search_at_address();
  void join_link_with_open_provider(const invite::InviteLink& link);
  // Name and provider editable again, nothing found, a fresh session object.
  void return_to_start();
  void enter_session();
  void join(int row, std::string password);
  void open_beside(std::function<int()> open, std::function<void(int)> done);
  void poll_opening();
  void warn(const char* text, const char* caption);
  // Enables what the chosen role uses: the list for a client, the password
  // for a host.
  void follow_role();
  void list_sessions();

  Core& core_;
  Settings& settings_;
  Hooks hooks_;
  QGroupBox* name_group_;
  QLineEdit* name_edit_;
  InputLimit* name_limit_;
  QLabel* host_password_label_;
  QLineEdit* host_password_edit_;
  QCheckBox* draw_key_check_;
  QGroupBox* provider_group_;
  QComboBox* provider_box_;
  QPushButton* provider_ok_button_;
  QGroupBox* session_group_;
  QListWidget* session_list_;
  QRadioButton* join_radio_;
  QRadioButton* host_radio_;
  QPushButton* session_ok_button_;
  QString last_host_address_;
  bool asking_ = false;
  std::future<int> opening_;
  std::function<void(int)> opened_;
  QTimer* opening_poll_;
};

}  // namespace tarvik
