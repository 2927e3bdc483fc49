// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/home_page_dialog.h"

#include <QMouseEvent>

#include "shell/desktop.h"
#include "shell/dialog_look.h"

namespace tarvik {

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // The pointing cursor, the underline and the blue colour together make the label look like a
  // link.
  setCursor(Qt::PointingHandCursor);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  dialog_look::set_colour(this, dialog_look::kBlue);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  // The click counts only when the left button is released inside the label's own rectangle, so
  // pressing and then dragging off does nothing. An unset on_click is skipped, and the base
  // handler still runs afterwards.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click) on_click();
  QLabel::mouseReleaseEvent(e);
}

HomePageDialog::HomePageDialog(QWidget* parent) : QDialog(parent) {
  using namespace dialog_look;
  setObjectName("home_page_dialog");
  set_up(this, "ＨＰ紹介(≧▽≦)／", 352, 202);

  auto* workshop = new QLabel(QString::fromUtf8("Ｌｕｍｏ工房"), this);
  workshop->setGeometry(100, 9, 153, 24);
  set_pixel_height(workshop, 20);  // 24-pixel cell
  set_colour(workshop, kGreen);

  label("Lumo掲示版あります～", this, 115, 38);

  auto* page = new LinkLabel(QString::fromUtf8(kAuthorHomePage), this);
  page->setObjectName("home_page_link");
  // Address labels size themselves to their text, as labels do.
  page->move(65, 59);
  // Calling adjustSize after move keeps the top-left corner at (65, 59) while the width and height
  // follow the text.
  page->adjustSize();
  // The lambda captures nothing and opens the constant home-page address each time.
  page->on_click = [] { desktop::open_address(QString::fromUtf8(kAuthorHomePage)); };

  auto* mail_title = new QLabel(QStringLiteral("E-Mail"), this);
  mail_title->setGeometry(144, 91, 65, 24);
  set_pixel_height(mail_title, 20);
  set_colour(mail_title, kGreen);

  // The object name lets this label be found later.
  label("おかしい所がありましたら、メールや上のＨＰの掲示板等で", this, 29, 120)->setObjectName("home_page_request");
  label("知らしてくれると大変に助かります。", this, 87, 149);

  auto* mail = new LinkLabel(QString::fromUtf8(kAuthorMail), this);
  mail->setObjectName("mail_link");
  mail->move(125, 170);
  mail->adjustSize();
  // The mailto: prefix makes the opener treat the text as a mail address rather than a page.
  mail->on_click = [] { desktop::open_address(QStringLiteral("mailto:") + QString::fromUtf8(kAuthorMail)); };
}

}  // namespace tarvik
