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
namespace {

// Overwrites what a string holds where it lies, also when others share it
// (the box's own text among them). One that owns no buffer (empty, or
// made from a literal) holds nothing typed.
void wipe(QString& s) {
  if (s.capacity() > 0) net::wipe(const_cast<QChar*>(s.constData()), static_cast<std::size_t>(s.size()) * sizeof(QChar));
}
void wipe(QByteArray& b) {
  if (b.capacity() > 0) net::wipe(const_cast<char*>(b.constData()), static_cast<std::size_t>(b.size()));
}

}  // namespace

std::string take_password(QLineEdit* box) {
  QString text = box->text();  // the box's own buffer, shared
  // setText, unlike clear(), leaves no undo step holding the text.
  box->setText(QString());
  QByteArray utf8 = text.toUtf8();
  std::string password = sjis::from_utf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  wipe(utf8);
  wipe(text);
  return password;
}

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
    std::optional<std::string> password = take_password(dialog->password_);
    if (result != QDialog::Accepted) {
      net::wipe(*password);
      answered(std::nullopt);
      return;
    }
    answered(password);
    net::wipe(*password);
  });
  dialog->open();
}

}  // namespace tarvik
