// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/dialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

#include "record/sjis.h"
#include "shell/desktop.h"

namespace tarvik {
namespace {

// The same border dialog_look::set_up uses: caption and close button only.
constexpr Qt::WindowFlags kDialogBorder = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// The record keeps its text in CP932; it is converted to and from QString only at the edit boxes.
QString from_sjis(const std::string& cp932) { return QString::fromStdString(sjis::to_utf8(cp932)); }
std::string to_sjis(const QString& text) { return sjis::from_utf8(text.toStdString()); }

// Fixed client size, dialog border, centred.
void set_up_dialog(QDialog* d, const char* caption, int width, int height) {
  d->setWindowTitle(QString::fromUtf8(caption));
  d->setWindowFlags(kDialogBorder);
  d->setFixedSize(width, height);
}

QLabel* label(const char* text, QWidget* parent, int left, int top) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->move(left, top);
  l->adjustSize();
  return l;
}

void set_colour(QLabel* l, const QColor& c) {
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, c);
  l->setPalette(p);
}

void set_pixel_height(QWidget* w, int px) {
  QFont f = w->font();
  f.setPixelSize(px);
  w->setFont(f);
}

const QColor kTeal(0, 128, 128);
const QColor kGreen(0, 128, 0);
const QColor kBlue(0, 0, 255);

}  // namespace

void centre_on_screen(QWidget* w) {
  QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  QRect frame = w->frameGeometry();
  frame.moveCenter(s->availableGeometry().center());
  w->move(frame.topLeft());
}

// --- TForm2: the version box ---

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  // 336×183 fixed client size; the children below are placed in absolute pixels.
  set_up_dialog(this, "バージョン情報", 336, 183);
  GroupBox1 = new QGroupBox(QString::fromUtf8("Merrowプロジェクト"), this);
  GroupBox1->setGeometry(8, 7, 321, 169);

  Label1 = new QLabel(QString::fromUtf8("Tarvik♪"), GroupBox1);
  Label1->setGeometry(28, 32, 264, 64);
  set_pixel_height(Label1, 52);  // 52-pixel glyphs fill a 64-pixel cell
  set_colour(Label1, kTeal);

  Label2 = new QLabel(QString::fromUtf8("Ｖｅｒ　3.01"), GroupBox1);
  Label2->setGeometry(20, 105, 193, 48);
  set_pixel_height(Label2, 39);  // 48-pixel cell
  set_colour(Label2, palette().color(QPalette::WindowText));

  Button1 = new QPushButton(QString::fromUtf8("ＯＫ"), GroupBox1);
  Button1->setGeometry(226, 120, 75, 25);
  Button1->setDefault(true);
  // OK accepts, which closes the box with the Accepted result.
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TForm2::Button1Click() { accept(); }

// --- TForm3: the home-page notice ---

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // A pointing hand, underline and blue mark the label as clickable.
  setCursor(Qt::PointingHandCursor);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  set_colour(this, kBlue);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  // A click counts only when the left button is released inside the label, so dragging off it
  // cancels. An empty on_click is skipped.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click)
    on_click();
  // The base handler still runs, whether or not the click counted.
  QLabel::mouseReleaseEvent(e);
}

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  // 352×202 fixed client size for the home-page notice.
  set_up_dialog(this, "ＨＰ紹介(≧▽≦)／", 352, 202);

  Label1 = new QLabel(QString::fromUtf8("Ｌｕｍｏ工房"), this);
  Label1->setGeometry(100, 9, 153, 24);
  set_pixel_height(Label1, 20);  // 24-pixel cell
  set_colour(Label1, kGreen);

  Label8 = label("Lumo掲示版あります～", this, 115, 38);

  // The address is shown as it stands; a click hands it to open_address, which reads a bare host
  // name as http.
  Label5 = new LinkLabel(QString::fromUtf8(kAuthorHomePage), this);
  // Address labels size themselves to their text, as labels do.
  Label5->move(65, 59);
  Label5->adjustSize();
  Label5->on_click = [this] { Label5Click(); };

  Label3 = new QLabel(QStringLiteral("E-Mail"), this);
  Label3->setGeometry(144, 91, 65, 24);
  set_pixel_height(Label3, 20);
  set_colour(Label3, kGreen);

  Label9 = label("おかしい所がありましたら、メールや上のＨＰの掲示板等で", this, 29, 120);
  Label10 = label("知らしてくれると大変に助かります。", this, 87, 149);

  Label6 = new LinkLabel(QString::fromUtf8(kAuthorMail), this);
  Label6->move(125, 170);
  Label6->adjustSize();
  Label6->on_click = [this] { Label6Click(); };
}

void TForm3::Label5Click() { desktop::open_address(QString::fromUtf8(kAuthorHomePage)); }

void TForm3::Label6Click() {
  // The mailto: prefix gives an absolute URL whose scheme is longer than one letter, so
  // address_url passes it unchanged.
  desktop::open_address(QStringLiteral("mailto:") + QString::fromUtf8(kAuthorMail));
}

// --- TForm4: the link settings ---

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
  set_up_dialog(this, "Link設定", 314, 180);

  Label2 = label("No", this, 42, 34);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setGeometry(42, 26, 89, 20);
  // Five entries, indices 0 to 4, which are also the slots of work_.title and work_.address.
  for (const char* n : {"１", "２", "３", "４", "５"}) ComboBox1->addItem(QString::fromUtf8(n));
  // Only a choice of the player changes the link shown.
  connect(ComboBox1, &QComboBox::activated, this, [this] { C_Change(); });
  // The label lies under the number box, as the dialog was drawn.
  Label2->lower();

  Label1 = label("◇タイトル", this, 18, 58);
  Edit1 = new QLineEdit(this);
  Edit1->setGeometry(14, 81, 195, 20);
  Label3 = label("◇アドレス", this, 18, 122);
  Edit2 = new QLineEdit(this);
  Edit2->setGeometry(14, 145, 285, 20);

  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setGeometry(221, 14, 75, 25);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  Button2 = new QPushButton(QString::fromUtf8("キャンセル"), this);
  Button2->setGeometry(221, 54, 75, 25);
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  Button3 = new QPushButton(QString::fromUtf8("クリア"), this);
  Button3->setGeometry(221, 94, 75, 25);
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

void TForm4::open_with(const settings::Links& links) {
  // The dialog edits a copy; Cancel simply drops it, and the next open_with overwrites it.
  work_ = links;
  {
    // The blocker also silences currentIndexChanged while the box returns to entry 0.
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->setCurrentIndex(0);
  }
  show_link(0);
  // current_ names the slot the edit boxes show; it must match the shown link before the next
  // switch stores into it.
  current_ = 0;
  // Centred only when first shown; a dialog already open stays where the player moved it.
  if (!isVisible()) centre_on_screen(this);
  show();
  // When the dialog is already open, raise and activateWindow bring it to the front.
  raise();
  activateWindow();
}

void TForm4::store_edits(int index) {
  work_.title[index] = to_sjis(Edit1->text());
  work_.address[index] = to_sjis(Edit2->text());
}

void TForm4::show_link(int index) {
  Edit1->setText(from_sjis(work_.title[index]));
  Edit2->setText(from_sjis(work_.address[index]));
}

void TForm4::C_Change() {
  int chosen = ComboBox1->currentIndex();
  if (chosen < 0) return;
  // The old slot is saved before the switch. For example, with slot 1 shown and entry 4 chosen,
  // the edits go into work_[1] and then slot 3 is shown.
  store_edits(current_);
  current_ = chosen;
  show_link(current_);
}

void TForm4::Button1Click() {
  // After any switch currentIndex equals current_, so the edits shown land in their own slot.
  if (ComboBox1->currentIndex() >= 0) store_edits(ComboBox1->currentIndex());
  // The receiver gets all five links, including edits to slots not shown now.
  if (on_accept) on_accept(work_);
  hide();
}

void TForm4::Button2Click() { hide(); }

void TForm4::Button3Click() {
  // Clear only fills the edit boxes; the values reach work_ on the next switch or on OK.
  Edit1->setText(QStringLiteral("No_Link"));
  Edit2->setText(QStringLiteral("http://"));
}

}  // namespace tarvik
