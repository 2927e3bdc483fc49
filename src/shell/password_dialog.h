// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asked before joining a lounge that needs a password; and how a password
// is taken out of a box.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QLineEdit;

namespace tarvik {

// The password typed into `box`, in CP932, and the box emptied (its undo
// history with it). The box's own text and the copies made on the way are
// overwritten before they are let go; what Qt let go of while it was typed
// (the text as it grew, each key's event) is beyond reach.
std::string take_password(QLineEdit* box);

class InputLimit;

class PasswordDialog : public QDialog {
 public:
  explicit PasswordDialog(QWidget* parent = nullptr);
  QLineEdit* password_edit() const { return password_; }

  // Opens the dialog over parent's window and returns; answered gets the
  // password typed, in CP932 (at most 32 bytes), or nullopt when cancelled.
  // The box and the copy handed over are emptied once answered returns.
  static void ask(QWidget* parent, std::function<void(const std::optional<std::string>&)> answered);

 private:
  QLineEdit* password_;
  InputLimit* limit_;
};

}  // namespace tarvik
