// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asked before each session search: where the host is. Empty searches the
// local network.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QLineEdit;

namespace tarvik {

class HostAddressDialog : public QDialog {
 public:
  explicit HostAddressDialog(QWidget* parent = nullptr, const QString& address = {});
  QLineEdit* address_edit() const { return address_; }

  // Opens the dialog over parent's window and returns; answered gets the
  // address typed (UTF-8, blanks trimmed), or nullopt when cancelled.
  static void ask(QWidget* parent, const QString& last_address,
                  std::function<void(std::optional<std::string>)> answered);

 private:
  QLineEdit* address_;
};

}  // namespace tarvik
