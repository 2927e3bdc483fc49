// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The addresses friends on the Internet type to join: the router's outside
// address and the port it opened, and this machine's IPv6 address with
// whether the router opened it; each with its own copy button, or why there
// is none. It reads the mapper's status twice a second; nothing here waits
// for the router.
#include <QDialog>
#include <functional>

#include "shell/port_mapping.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik {

class ShareAddressDialog : public QDialog {
 public:
  ShareAddressDialog(std::function<AddressView()> view, QWidget* parent = nullptr);
  void refresh();

 private:
  std::function<AddressView()> view_;
  QLineEdit* address_;
  QLabel* note_;
  QPushButton* copy_;
  QLineEdit* ipv6_address_;
  QLabel* ipv6_state_;
  QPushButton* ipv6_copy_;
};

}  // namespace tarvik
