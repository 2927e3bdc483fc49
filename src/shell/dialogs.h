#pragma once
// The three small windows created at start beside the main window:
// the version box, the home-page notice and the link settings.
#include <QDialog>

namespace tarvik {

class TForm2 : public QDialog {  // バージョン情報
 public:
  explicit TForm2(QWidget* parent = nullptr);
};

class TForm3 : public QDialog {  // ＨＰ紹介
 public:
  explicit TForm3(QWidget* parent = nullptr);
};

class TForm4 : public QDialog {  // Link設定
 public:
  explicit TForm4(QWidget* parent = nullptr);
};

}  // namespace tarvik
