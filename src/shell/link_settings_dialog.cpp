// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/link_settings_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "record/sjis.h"
#include "shell/dialog_look.h"

namespace tarvik {
namespace {

// Links are held in CP932, as in the file. Text crosses over through UTF-8 only at the edit boxes.
QString from_sjis(const std::string& cp932) { return QString::fromStdString(sjis::to_utf8(cp932)); }
std::string to_sjis(const QString& text) { return sjis::from_utf8(text.toStdString()); }

// All three buttons share one column at x = 221, each 75 by 25, placed one below another by top.
QPushButton* button(const QString& text, const char* name, QWidget* parent, int top) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setGeometry(221, top, 75, 25);
  return b;
}

}  // namespace

LinkSettingsDialog::LinkSettingsDialog(QWidget* parent) : QDialog(parent) {
  using namespace dialog_look;
  setObjectName("link_settings_dialog");
  set_up(this, "Link設定", 314, 180);

  QLabel* number_label = label("No", this, 42, 34);
  number_box_ = new QComboBox(this);
  number_box_->setObjectName("link_number_box");
  number_box_->setGeometry(42, 26, 89, 20);
  // Entries １ to ５ map to indexes 0 to 4 of work_'s title and address arrays.
  for (const char* n : {"１", "２", "３", "４", "５"}) number_box_->addItem(QString::fromUtf8(n));
  // Only a choice of the player changes the link shown.
  connect(number_box_, &QComboBox::activated, this, [this] { show_chosen_link(); });
  // The label lies under the number box, as the dialog was drawn.
  number_label->lower();

  label("◇タイトル", this, 18, 58)->setObjectName("link_title_label");
  title_edit_ = new QLineEdit(this);
  title_edit_->setObjectName("link_title_edit");
  title_edit_->setGeometry(14, 81, 195, 20);
  label("◇アドレス", this, 18, 122)->setObjectName("link_address_label");
  address_edit_ = new QLineEdit(this);
  address_edit_->setObjectName("link_address_edit");
  address_edit_->setGeometry(14, 145, 285, 20);

  // OK stores the edits and hands them back. Cancel only hides, so its edits live in work_ until
  // the next open_with replaces them.
  connect(button(QStringLiteral("OK"), "link_ok_button", this, 14), &QPushButton::clicked, this,
          [this] { accept_links(); });
  connect(button(QString::fromUtf8("キャンセル"), "link_cancel_button", this, 54), &QPushButton::clicked, this,
          [this] { hide(); });
  connect(button(QString::fromUtf8("クリア"), "link_clear_button", this, 94), &QPushButton::clicked, this,
          [this] { clear_link(); });
}

void LinkSettingsDialog::open_with(const settings::Links& links) {
  work_ = links;
  {
    // Signals are blocked while the box is reset to the first entry.
    const QSignalBlocker quiet(number_box_);
    number_box_->setCurrentIndex(0);
  }
  show_link(0);
  // current_ is set to 0 so that the next choice of link stores the boxes into link 1.
  current_ = 0;
  // Only a dialog that is not already visible is centred, so a reopened one stays where it is.
  if (!isVisible()) centre_on_screen(this);
  show();
  // Raising and activating bring an already open dialog to the front.
  raise();
  activateWindow();
}

void LinkSettingsDialog::store_edits(int index) {
  // Stores the text as CP932. index must be 0 to 4.
  work_.title[index] = to_sjis(title_edit_->text());
  work_.address[index] = to_sjis(address_edit_->text());
}

void LinkSettingsDialog::show_link(int index) {
  title_edit_->setText(from_sjis(work_.title[index]));
  address_edit_->setText(from_sjis(work_.address[index]));
}

void LinkSettingsDialog::show_chosen_link() {
  int chosen = number_box_->currentIndex();
  // The index is -1 when the box has no current item; nothing is stored then.
  if (chosen < 0) return;
  // The boxes' edits go to the link being left before the chosen one replaces them. For example,
  // editing link 1 and then choosing ３ stores into index 0 and shows index 2.
  store_edits(current_);
  current_ = chosen;
  show_link(current_);
}

void LinkSettingsDialog::accept_links() {
  // The link still on show is stored, so its last edits count without switching away first.
  if (number_box_->currentIndex() >= 0) store_edits(number_box_->currentIndex());
  // With no on_accept set, OK only hides the dialog.
  if (on_accept) on_accept(work_);
  hide();
}

// Only the edit boxes are filled here. work_ changes when they are stored, either on a switch or
// on OK.
void LinkSettingsDialog::clear_link() {
  title_edit_->setText(QStringLiteral("No_Link"));
  address_edit_->setText(QStringLiteral("http://"));
}

}  // namespace tarvik
