// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asked before each session search: where the host is. Empty searches the
// local network.
#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;

namespace tarvik {

class HostAddressDialog : public QDialog {
 public:
  explicit HostAddressDialog(QWidget* parent = nullptr, const QString& address = {});
  QLineEdit* address_edit() const { return address_; }

  // The address typed (UTF-8, blanks trimmed), or nullopt when cancelled.
  static std::optional<std::string> ask(QWidget* parent, const QString& last_address);

 private:
  QLineEdit* address_;
};

}  // namespace tarvik
