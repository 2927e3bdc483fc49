// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The version box (ＨＥＬＰ > バージョン情報).
#include <QDialog>

namespace tarvik {

class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace tarvik
