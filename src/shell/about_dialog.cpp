// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/about_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "shell/dialog_look.h"

namespace tarvik {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  using namespace dialog_look;
  // Object names let the widgets be found by name with findChild.
  setObjectName("about_dialog");
  // Fixed 336×183 client area with a close-only border.
  set_up(this, "バージョン情報", 336, 183);
  auto* group = new QGroupBox(QString::fromUtf8("Merrowプロジェクト"), this);
  group->setObjectName("about_group");
  // The label and button coordinates below are relative to this group box, not to the dialog.
  group->setGeometry(8, 7, 321, 169);

  auto* title = new QLabel(QString::fromUtf8("Tarvik♪"), group);
  title->setObjectName("about_title");
  title->setGeometry(28, 32, 264, 64);
  set_pixel_height(title, 52);  // 52-pixel glyphs fill a 64-pixel cell
  set_colour(title, kTeal);

  auto* version = new QLabel(QString::fromUtf8("Ｖｅｒ　3.01"), group);
  version->setObjectName("about_version");
  version->setGeometry(20, 105, 193, 48);
  set_pixel_height(version, 39);  // 48-pixel cell
  // The version text takes the dialog's own text colour as it is at construction time.
  set_colour(version, palette().color(QPalette::WindowText));

  auto* ok = new QPushButton(QString::fromUtf8("ＯＫ"), group);
  ok->setObjectName("about_ok");
  ok->setGeometry(226, 120, 75, 25);
  // As the default button, OK is pressed by Enter; accept closes the dialog with the Accepted
  // result.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace tarvik
