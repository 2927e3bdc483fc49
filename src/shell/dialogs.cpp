#include "shell/dialogs.h"

namespace tarvik {

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setWindowTitle("バージョン情報");
  setFixedSize(336, 183);
}

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  setWindowTitle("ＨＰ紹介(≧▽≦)／");
  setFixedSize(352, 202);
}

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Link設定");
  setFixedSize(314, 180);
}

}  // namespace tarvik
