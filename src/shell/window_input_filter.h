// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window does with input before any of its widgets gets it:
// while the set-up page opens a session on another thread, the user's
// clicks and keys go nowhere; Enter sends the chat line from the chat box
// and, in the lounge, from where no control takes it, unless an input
// method's conversion is open (then Enter commits the conversion).
#include <QObject>
#include <functional>

class QMainWindow;

namespace tarvik {

class LoungePage;
class SetupPage;

class WindowInputFilter : public QObject {
 public:
  // Filters every event of the application from now on, until destroyed.
  // joined: whether the window is in a lounge.
  WindowInputFilter(QMainWindow& window, SetupPage& setup_page, LoungePage& lounge_page,
                    std::function<bool()> joined);
  ~WindowInputFilter() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool enter_sends_chat(const QWidget* target) const;

  QMainWindow& window_;
  SetupPage& setup_page_;
  LoungePage& lounge_page_;
  std::function<bool()> joined_;
};

}  // namespace tarvik
