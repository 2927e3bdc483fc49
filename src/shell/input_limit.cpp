// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/input_limit.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <algorithm>
#include <string>

#include "record/chat.h"
#include "record/sjis.h"

namespace tarvik {
namespace {

std::size_t cp932_size(const QString& s) { return sjis::from_utf8(s.toStdString()).size(); }

// The longest start of s that fits `bytes`, ending on a whole character.
QString fit_start(const QString& s, std::size_t bytes) {
  return QString::fromStdString(fit_chat_input(s.toStdString(), bytes));
}

}  // namespace

FittedText fit_cp932_edit(const QString& before, const QString& after, std::size_t bytes) {
  if (cp932_size(after) <= bytes) return {after, -1};
  // What the edit left alone: a common start and a common end, never
  // splitting a surrogate pair.
  qsizetype head = 0;
  const qsizetype shortest = std::min(before.size(), after.size());
  while (head < shortest && before[head] == after[head]) ++head;
  if (head > 0 && after[head - 1].isHighSurrogate()) --head;
  qsizetype tail = 0;
  while (tail < shortest - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
  if (tail > 0 && after[after.size() - tail].isLowSurrogate()) --tail;

  const QString kept_head = after.left(head);
  const QString kept_tail = after.right(tail);
  const std::size_t kept = cp932_size(kept_head + kept_tail);
  if (kept > bytes) {
    const QString start = fit_start(after, bytes);
    return {start, static_cast<int>(start.size())};
  }
  const QString inserted = fit_start(after.mid(head, after.size() - head - tail), bytes - kept);
  return {kept_head + inserted + kept_tail, static_cast<int>(head + inserted.size())};
}

InputLimit::InputLimit(QLineEdit* edit, std::function<std::size_t()> bytes)
    : QObject(edit), edit_(edit), bytes_(std::move(bytes)), accepted_(edit->text()) {
  edit_->installEventFilter(this);
  connect(edit_, &QLineEdit::textChanged, this, [this] { fit(); });
}

void InputLimit::fit() {
  const QString text = edit_->text();
  const FittedText fitted = fit_cp932_edit(accepted_, text, bytes_());
  accepted_ = fitted.text;
  if (fitted.text == text) return;
  edit_->setText(fitted.text);
  edit_->setCursorPosition(fitted.cursor);
}

bool InputLimit::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edit_) {
    if (e->type() == QEvent::InputMethod) {
      composing_ = !static_cast<QInputMethodEvent*>(e)->preeditString().isEmpty();
    } else if (e->type() == QEvent::FocusOut) {
      // Leaving the box ends the conversion (Qt commits it on the way out).
      composing_ = false;
    }
  }
  return false;
}

}  // namespace tarvik
