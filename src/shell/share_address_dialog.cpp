// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/share_address_dialog.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvik {
namespace {

// Each address and the link sit in a read-only box, so the user can select and copy the text but
// only `refresh` writes it; the 300-pixel minimum keeps a whole address in view.
QLineEdit* address_box(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setReadOnly(true);
  box->setMinimumWidth(300);
  return box;
}

// Notes wrap because their texts come from the view callbacks and can be longer than the box is
// wide.
QLabel* note_label(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

// The button reads its box when clicked, through the captured pointer, so it copies what the
// latest refresh showed. An empty box leaves the clipboard as it was. `text()` returns the real
// content even when the box masks it. Using `parent` as the connection's context ties the
// connection to the dialog.
QPushButton* copy_button(QWidget* parent, const char* name, const QString& text, QLineEdit* from) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  QObject::connect(button, &QPushButton::clicked, parent, [from] {
    if (!from->text().isEmpty()) QGuiApplication::clipboard()->setText(from->text());
  });
  return button;
}

// A box's text changes only when what it shows does: a selection being
// made survives the refresh. Says whether it changed.
bool show_text(QLineEdit* box, const std::string& text) {
  // The comparison matters because `setText` resets the selection and cursor. With the 500 ms
  // timer, an unconditional set would throw away the user's selection twice a second.
  QString now = QString::fromStdString(text);
  if (box->text() == now) return false;
  box->setText(now);
  return true;
}

// One address line: its label, box and copy button, with its note beneath.
void add_address_line(QGridLayout* lines, int row, const QString& label, QWidget* box, QWidget* copy, QWidget* note) {
  // Each address line takes two grid rows, so callers pass the even rows 0, 2 and 4. The note
  // spans the box and button columns on the row beneath. The label gets the box's parent, so the
  // dialog owns it.
  lines->addWidget(new QLabel(label, box->parentWidget()), row, 0);
  lines->addWidget(box, row, 1);
  lines->addWidget(copy, row, 2);
  lines->addWidget(note, row + 1, 1, 1, 2);
}

}  // namespace

// The two callbacks are the dialog's only source of data: each is called once at the end of the
// constructor, then on every timer tick while the dialog lives.
ShareAddressDialog::ShareAddressDialog(std::function<AddressView()> view, std::function<InviteView()> invite,
                                       QWidget* parent)
    : QDialog(parent), view_(std::move(view)), invite_view_(std::move(invite)) {
  setObjectName("share_address_dialog");
  setWindowTitle("参加用アドレス");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("インターネットから参加するときのアドレス", this));
  auto* lines = new QGridLayout;
  address_ = address_box(this, "share_address");
  copy_ = copy_button(this, "share_copy", "コピー", address_);
  note_ = note_label(this, "share_note");
  note_->setMinimumHeight(40);
  ipv6_address_ = address_box(this, "share_ipv6_address");
  ipv6_copy_ = copy_button(this, "share_ipv6_copy", "コピー(&6)", ipv6_address_);
  // The second and later copy buttons do not become the default when they take focus, so Enter
  // goes to the button that `refresh` picks.
  ipv6_copy_->setAutoDefault(false);
  ipv6_state_ = note_label(this, "share_ipv6_state");
  add_address_line(lines, 0, "IPv4", address_, copy_, note_);
  add_address_line(lines, 2, "IPv6", ipv6_address_, ipv6_copy_, ipv6_state_);
  relayed_address_ = address_box(this, "share_relayed_address");
  relayed_copy_ = copy_button(this, "share_relayed_copy", "コピー(&R)", relayed_address_);
  relayed_copy_->setAutoDefault(false);
  relayed_state_ = note_label(this, "share_relayed_state");
  add_address_line(lines, 4, "中継", relayed_address_, relayed_copy_, relayed_state_);
  layout->addLayout(lines);
  layout->addWidget(new QLabel("招待リンク（クリックすると参加できます）", this));
  auto* invite_line = new QHBoxLayout;
  invite_ = address_box(this, "invite_link");
  // The link lets anyone in (a private lounge's key is inside it): it is
  // not shown, and only its button copies it.
  invite_->setEchoMode(QLineEdit::Password);
  // Copying works even though the box is masked, because the copy lambda reads `text()`, not the
  // displayed dots.
  invite_copy_ = copy_button(this, "invite_copy", "コピー(&L)", invite_);
  invite_copy_->setAutoDefault(false);
  invite_line->addWidget(invite_);
  invite_line->addWidget(invite_copy_);
  layout->addLayout(invite_line);
  invite_note_ = note_label(this, "invite_note");
  invite_note_->setMinimumHeight(40);
  layout->addWidget(invite_note_);
  auto* buttons = new QHBoxLayout;
  auto* close = new QPushButton("閉じる", this);
  close->setAutoDefault(false);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // The timer is a child of the dialog and goes with it. The direct `refresh()` call after
  // `start()` fills the boxes before the dialog first shows, instead of half a second later.
  auto* timer = new QTimer(this);
  timer->setInterval(500);
  connect(timer, &QTimer::timeout, this, [this] { refresh(); });
  timer->start();
  refresh();
}

void ShareAddressDialog::refresh() {
  // One snapshot of each view per call. The labels are set every time, since they hold no
  // selection to lose; the boxes go through `show_text`.
  AddressView v = view_();
  show_text(address_, v.address);
  note_->setText(QString::fromStdString(v.note));
  copy_->setEnabled(!v.address.empty());
  show_text(ipv6_address_, v.ipv6_address);
  ipv6_state_->setText(QString::fromStdString(v.ipv6_state));
  ipv6_copy_->setEnabled(!v.ipv6_address.empty());
  show_text(relayed_address_, v.relayed_address);
  relayed_state_->setText(QString::fromStdString(v.relayed_state));
  relayed_copy_->setEnabled(!v.relayed_address.empty());
  const InviteView invite = invite_view_();
  // The cursor moves to the start only when the link changed, so a cursor the user placed stays
  // put between ticks.
  if (show_text(invite_, invite.link)) invite_->setCursorPosition(0);  // the start shows what kind of text it is
  invite_note_->setText(QString::fromStdString(invite.note));
  invite_copy_->setEnabled(!invite.link.empty());
  // Enter copies the IPv4 address, or the link where there is none; Esc closes.
  copy_->setDefault(!v.address.empty());
  invite_copy_->setDefault(v.address.empty() && !invite.link.empty());
}

}  // namespace tarvik
