// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/host_address_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

// The prompt, an edit box prefilled with the given address, and the OK and cancel buttons are
// stacked top to bottom.
HostAddressDialog::HostAddressDialog(QWidget* parent, const QString& address) : QDialog(parent) {
  setWindowTitle("接続先の指定");
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("ホストのアドレス（空欄のときはＬＡＮ内を検索します）", this);
  address_ = new QLineEdit(address, this);
  address_->setObjectName("host_address");
  address_->setPlaceholderText("例: 192.168.0.10　example.com:27830");
  address_->setMinimumWidth(280);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("ＯＫ", QDialogButtonBox::AcceptRole);
  buttons->addButton("キャンセル", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(label);
  layout->addWidget(address_);
  layout->addWidget(buttons);
  // Focus starts in the address box, so typing goes there at once.
  address_->setFocus();
}

void HostAddressDialog::ask(QWidget* parent, const QString& last_address,
                            std::function<void(std::optional<std::string>)> answered) {
  auto* dialog = new HostAddressDialog(parent, last_address);
  // The dialog frees itself once it closes, so each ask builds a fresh one.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Only the parent's window is blocked, and open() returns at once instead of running a nested
  // loop.
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QDialog::finished, dialog, [dialog, answered = std::move(answered)](int result) {
    if (result == QDialog::Accepted)
      answered(dialog->address_->text().trimmed().toStdString());
    else
      answered(std::nullopt);
  });
  dialog->open();
}

}  // namespace tarvik
