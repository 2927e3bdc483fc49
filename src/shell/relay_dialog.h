// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The relay server the player chose (Config › 中継サーバー…): where it is,
// and either a user name and password or the server's shared secret. The
// password or secret is typed here and held in memory only; once one is
// set, the dialog says so and never shows it. 試す allocates once on the
// relay and frees it again, on a thread of its own, and says what came of
// it; the window goes on meanwhile.
#include <QDialog>
#include <functional>
#include <optional>

#include "relay/relay_allocation.h"
#include "relay/relay_setting.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tarvik {

// What the player reads about a try or a relayed address's state.
QString relay_status_text(const relay::RelayAllocation::Status& status);

// The address dialog's relayed line: the relayed address while there is
// one, and in words where the relay stands (nullopt: no relay set).
struct RelayedLine {
  QString address;
  QString state;
};
RelayedLine relayed_line(const std::optional<relay::RelayAllocation::Status>& status);

class RelayDialog : public QDialog {
 public:
  // saved: the new setting when the player keeps one, nullopt when the
  // player chose to use no relay.
  using Saved = std::function<void(std::optional<relay::RelaySetting>)>;
  RelayDialog(Saved saved, QWidget* parent = nullptr);

  // Opens with the current setting: its server and user name in the
  // fields, its password or secret only as "set". with_secret: the setting
  // signs in with the shared secret (perhaps not typed yet in this run).
  void open_with(const std::optional<relay::RelaySetting>& current, bool with_secret);

 private:
  // The fields as a setting (a field left empty keeps the password or
  // secret held); nullopt while something is missing or wrong.
  std::optional<relay::RelaySetting> setting_from_fields() const;
  // The constructor's steps: the widgets, what they do, where they go.
  void build_fields();
  void build_buttons();
  void connect_widgets();
  void lay_out();
  void show_kind();
  void try_setting();
  void use_no_relay();
  void keep_setting();

  Saved saved_;
  std::optional<relay::RelaySetting> current_;
  QLineEdit* server_;
  QRadioButton* with_user_;
  QRadioButton* with_secret_;
  QLineEdit* user_;
  QLineEdit* password_;
  QLineEdit* secret_;
  QLabel* user_note_;  // why members get no relay from a user name and password
  QLabel* status_;
  QPushButton* try_;
  QPushButton* none_;
  QPushButton* keep_;
  QPushButton* cancel_;
};

}  // namespace tarvik
