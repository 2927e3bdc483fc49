// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/password_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "record/sjis.h"
#include "session/lounge_key.h"
#include "shell/input_limit.h"
#include "wire/tunables.h"

namespace tarvik {

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("パスワードの入力");
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("このセッションに参加するにはパスワードが必要です。", this);
  password_ = new QLineEdit(this);
  password_->setObjectName("join_password");
  password_->setEchoMode(QLineEdit::Password);
  password_->setMinimumWidth(240);
  limit_ = new InputLimit(password_, [] { return net::kMaxPasswordBytes; });
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("ＯＫ", QDialogButtonBox::AcceptRole);
  buttons->addButton("キャンセル", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(label);
  layout->addWidget(password_);
  layout->addWidget(buttons);
  password_->setFocus();
}

void PasswordDialog::ask(QWidget* parent, std::function<void(const std::optional<std::string>&)> answered) {
  auto* dialog = new PasswordDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QDialog::finished, dialog, [dialog, answered = std::move(answered)](int result) {
    if (result != QDialog::Accepted) {
      dialog->password_->clear();
      answered(std::nullopt);
      return;
    }
    std::optional<std::string> password = sjis::from_utf8(dialog->password_->text().toStdString());
    dialog->password_->clear();
    answered(password);
    net::wipe(*password);
  });
  dialog->open();
}

}  // namespace tarvik
