// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The address friends on the Internet type to join: the router's outside
// address and the port it opened, with a copy button, or why there is none;
// under it the invite link that takes them in with one click, with its own
// copy button and the warning that anyone holding it can join. It reads the
// mapper's status and the lounge twice a second; nothing here waits for the
// router.
#include <QDialog>
#include <functional>

#include "shell/invite_view.h"
#include "shell/port_mapping.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace tarvik {

class ShareAddressDialog : public QDialog {
 public:
  ShareAddressDialog(std::function<AddressView()> view, std::function<InviteView()> invite, QWidget* parent = nullptr);
  void refresh();
  QLineEdit* address_edit() const { return address_; }
  QLabel* note_label() const { return note_; }
  QPushButton* copy_button() const { return copy_; }
  QLineEdit* invite_edit() const { return invite_; }
  QLabel* invite_note_label() const { return invite_note_; }
  QPushButton* invite_copy_button() const { return invite_copy_; }

 private:
  std::function<AddressView()> view_;
  std::function<InviteView()> invite_view_;
  QLineEdit* address_;
  QLabel* note_;
  QPushButton* copy_;
  QLineEdit* invite_;
  QLabel* invite_note_;
  QPushButton* invite_copy_;
  QTimer* timer_;
};

}  // namespace tarvik
