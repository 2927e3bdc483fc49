// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Holds what is typed into an edit box to a number of CP932 bytes, the
// measure of the record's fields and of the files, and knows whether an
// input method is in the middle of a conversion there.
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>

namespace tarvik {

struct FittedText {
  QString text;
  int cursor;  // where the cursor goes: after what was kept of the new text
};

// The text `after` an edit of `before`, held to `bytes` of CP932. Only what
// the edit put in is cut, from its end and at a whole character, so text that
// was already in the box stays (a committed conversion keeps what fits). When
// even the old text does not fit (the room shrank), the end goes instead. A
// character CP932 cannot hold counts as its one-byte stand-in '?'.
FittedText fit_cp932_edit(const QString& before, const QString& after, std::size_t bytes);

// Watches one edit box. Its text (the committed text: an input method's
// pre-edit is not part of it) is held to `bytes()` on every change, and
// composing() tells whether a pre-edit is open. `bytes` is asked each time
// because the chat line's room depends on the player's name.
class InputLimit : public QObject {
 public:
  InputLimit(QLineEdit* edit, std::function<std::size_t()> bytes);

  // True from the first pre-edit text of a conversion until it is committed
  // or cancelled. Enter then belongs to the input method.
  bool composing() const { return composing_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void fit();

  QLineEdit* edit_;
  std::function<std::size_t()> bytes_;
  QString accepted_;  // the text as last let through
  bool composing_ = false;
};

}  // namespace tarvik
