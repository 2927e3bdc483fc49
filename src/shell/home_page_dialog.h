// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The author's page notice (Link > 作者ＨＰ): the home page and the mail
// address, each opened by a click.
#include <QDialog>
#include <QLabel>
#include <functional>

namespace tarvik {

// The author's home page and mail address.
inline constexpr const char* kAuthorHomePage = "http://lumo.example.com/";
inline constexpr const char* kAuthorMail = "lumo@example.org";

// A label that acts on a left click, as a link does.
class LinkLabel : public QLabel {
 public:
  LinkLabel(const QString& text, QWidget* parent);
  std::function<void()> on_click;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class HomePageDialog : public QDialog {
 public:
  explicit HomePageDialog(QWidget* parent = nullptr);
};

}  // namespace tarvik
