// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three small windows created at start beside the main window:
// the version box, the home-page notice and the link settings.
#include <QDialog>
#include <QLabel>
#include <functional>

#include "shell/settings_files.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace tarvik {

// The author's home page and mail address, shown and opened by TForm3.
inline constexpr const char* kAuthorHomePage = "http://lumo.example.com/";
inline constexpr const char* kAuthorMail = "lumo@example.org";

// Places a dialog in the middle of the screen it is on.
void centre_on_screen(QWidget* w);

class TForm2 : public QDialog {  // バージョン情報
 public:
  explicit TForm2(QWidget* parent = nullptr);
  void Button1Click();

  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLabel* Label2;
  QPushButton* Button1;
};

// A label that acts on a left click, as a link does.
class LinkLabel : public QLabel {
 public:
  LinkLabel(const QString& text, QWidget* parent);
  std::function<void()> on_click;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class TForm3 : public QDialog {  // ＨＰ紹介
 public:
  explicit TForm3(QWidget* parent = nullptr);
  void Label5Click();
  void Label6Click();

  QLabel* Label1;
  QLabel* Label8;
  LinkLabel* Label5;
  QLabel* Label3;
  QLabel* Label9;
  QLabel* Label10;
  LinkLabel* Label6;
};

// Edits a working copy of the five links; only "OK" hands it back.
class TForm4 : public QDialog {  // Link設定
 public:
  explicit TForm4(QWidget* parent = nullptr);

  // Takes a copy of links, shows link 1 and shows the dialog without
  // waiting. Unsaved edits of an earlier opening are dropped.
  void open_with(const settings::Links& links);

  void C_Change();
  void Button1Click();  // OK
  void Button2Click();  // キャンセル
  void Button3Click();  // クリア

  // Called by "OK" with the edited links.
  std::function<void(const settings::Links&)> on_accept;

  const settings::Links& working() const { return work_; }
  int current() const { return current_; }

  QLabel* Label2;
  QComboBox* ComboBox1;
  QLabel* Label1;
  QLineEdit* Edit1;
  QLabel* Label3;
  QLineEdit* Edit2;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;

 private:
  void store_edits(int index);
  void show_link(int index);

  settings::Links work_;  // CP932, as in the file
  int current_ = 0;
};

}  // namespace tarvik
