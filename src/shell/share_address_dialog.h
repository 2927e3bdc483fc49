// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The addresses friends on the Internet type to join: the router's outside
// address and the port it opened, this machine's IPv6 address with
// whether the router opened it, and the relayed address on the relay server;
// each with its own copy button, or why there is none. Under them the invite link that takes them in with one click,
// with its copy button and the warning that anyone holding it can join. It
// reads the mapper's status and the lounge twice a second; nothing here
// waits for the router.
#include <QDialog>
#include <functional>

#include "shell/invite_view.h"
#include "shell/port_mapping.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik {

class ShareAddressDialog : public QDialog {
 public:
  ShareAddressDialog(std::function<AddressView()> view, std::function<InviteView()> invite, QWidget* parent = nullptr);
  void refresh();

 private:
  std::function<AddressView()> view_;
  std::function<InviteView()> invite_view_;
  QLineEdit* address_;
  QLabel* note_;
  QPushButton* copy_;
  QLineEdit* ipv6_address_;
  QLabel* ipv6_state_;
  QPushButton* ipv6_copy_;
  QLineEdit* relayed_address_;
  QLabel* relayed_state_;
  QPushButton* relayed_copy_;
  QLineEdit* invite_;
  QLabel* invite_note_;
  QPushButton* invite_copy_;
};

}  // namespace tarvik
