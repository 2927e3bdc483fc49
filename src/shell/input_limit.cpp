#include "shell/input_limit.h"

#include <algorithm>
#include <string>

#include "net/chat.h"

namespace tarvik {

void fit_to_cp932_bytes(QLineEdit* edit, std::size_t bytes) {
  const std::string typed = edit->text().toStdString();
  const std::string fitted = fit_chat_input(typed, bytes);
  if (fitted.size() == typed.size()) return;
  const int cursor = edit->cursorPosition();
  const QString shown = QString::fromStdString(fitted);
  edit->setText(shown);
  edit->setCursorPosition(std::min(cursor, static_cast<int>(shown.size())));
}

}  // namespace tarvik
