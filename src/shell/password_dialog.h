// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asked before joining a lounge that needs a password.
#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;

namespace tarvik {

class InputLimit;

class PasswordDialog : public QDialog {
 public:
  explicit PasswordDialog(QWidget* parent = nullptr);
  QLineEdit* password_edit() const { return password_; }

  // The password typed, in CP932 (at most 32 bytes), or nullopt when cancelled.
  static std::optional<std::string> ask(QWidget* parent);

 private:
  QLineEdit* password_;
  InputLimit* limit_;
};

}  // namespace tarvik
