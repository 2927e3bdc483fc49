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

ShareAddressDialog::ShareAddressDialog(std::function<AddressView()> view, QWidget* parent)
    : QDialog(parent), view_(std::move(view)) {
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
  copy_->setDefault(true);  // Enter copies; Esc closes
  auto* close = new QPushButton("閉じる", this);
  close->setAutoDefault(false);
  buttons->addStretch();
  buttons->addWidget(copy_);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(copy_, &QPushButton::clicked, this, [this] {
    if (!address_->text().isEmpty()) QGuiApplication::clipboard()->setText(address_->text());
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
}

}  // namespace tarvik
