// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asked before joining a lounge that needs a password.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QLineEdit;

namespace tarvik {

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
