// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/share_address_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvik {

ShareAddressDialog::ShareAddressDialog(std::function<AddressView()> view, std::function<InviteView()> invite,
                                       QWidget* parent)
    : QDialog(parent), view_(std::move(view)), invite_view_(std::move(invite)) {
  setWindowTitle("参加用アドレス");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("インターネットから参加するときのアドレス", this));
  address_ = new QLineEdit(this);
  address_->setObjectName("share_address");
  address_->setReadOnly(true);
  address_->setMinimumWidth(300);
  layout->addWidget(address_);
  note_ = new QLabel(this);
  note_->setObjectName("share_note");
  note_->setWordWrap(true);
  note_->setMinimumHeight(40);
  layout->addWidget(note_);
  auto* buttons = new QHBoxLayout;
  copy_ = new QPushButton("コピー", this);
  copy_->setObjectName("share_copy");
  // Esc closes.
  buttons->addStretch();
  buttons->addWidget(copy_);
  layout->addLayout(buttons);
  connect(copy_, &QPushButton::clicked, this, [this] {
    if (!address_->text().isEmpty()) QGuiApplication::clipboard()->setText(address_->text());
  });

  layout->addWidget(new QLabel("招待リンク（クリックすると参加できます）", this));
  invite_ = new QLineEdit(this);
  invite_->setObjectName("invite_link");
  invite_->setReadOnly(true);
  layout->addWidget(invite_);
  invite_note_ = new QLabel(this);
  invite_note_->setObjectName("invite_note");
  invite_note_->setWordWrap(true);
  invite_note_->setMinimumHeight(40);
  layout->addWidget(invite_note_);
  auto* invite_buttons = new QHBoxLayout;
  invite_copy_ = new QPushButton("コピー", this);
  invite_copy_->setObjectName("invite_copy");
  invite_copy_->setAutoDefault(false);
  auto* close = new QPushButton("閉じる", this);
  close->setAutoDefault(false);
  invite_buttons->addStretch();
  invite_buttons->addWidget(invite_copy_);
  invite_buttons->addWidget(close);
  layout->addLayout(invite_buttons);
  connect(invite_copy_, &QPushButton::clicked, this, [this] {
    if (!invite_->text().isEmpty()) QGuiApplication::clipboard()->setText(invite_->text());
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  timer_ = new QTimer(this);
  timer_->setInterval(500);
  connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
  timer_->start();
  refresh();
}

void ShareAddressDialog::refresh() {
  AddressView v = view_();
  QString address = QString::fromStdString(v.address);
  if (address_->text() != address) address_->setText(address);  // keeps a selection being made
  note_->setText(QString::fromStdString(v.note));
  copy_->setEnabled(!address.isEmpty());
  const InviteView invite = invite_view_();
  const QString link = QString::fromStdString(invite.link);
  if (invite_->text() != link) {
    invite_->setText(link);
    invite_->setCursorPosition(0);  // the start shows what kind of text it is
  }
  invite_note_->setText(QString::fromStdString(invite.note));
  invite_copy_->setEnabled(!link.isEmpty());
  // Enter copies the address, or the link where there is no address.
  copy_->setDefault(!address.isEmpty());
  invite_copy_->setDefault(address.isEmpty() && !link.isEmpty());
}

}  // namespace tarvik
