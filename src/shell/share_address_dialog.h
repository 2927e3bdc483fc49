// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The address friends on the Internet type to join: the router's outside
// address and the port it opened, with a copy button, or why there is none.
// It reads the mapper's status twice a second; nothing here waits for the
// router.
#include <QDialog>
#include <functional>

#include "shell/port_mapping.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace tarvik {

class ShareAddressDialog : public QDialog {
 public:
  ShareAddressDialog(std::function<AddressView()> view, QWidget* parent = nullptr);
  void refresh();
  QLineEdit* address_edit() const { return address_; }
  QLabel* note_label() const { return note_; }
  QPushButton* copy_button() const { return copy_; }

 private:
  std::function<AddressView()> view_;
  QLineEdit* address_;
  QLabel* note_;
  QPushButton* copy_;
  QTimer* timer_;
};

}  // namespace tarvik
