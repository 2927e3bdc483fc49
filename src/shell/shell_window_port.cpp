// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/shell_window_port.h"

#include <QMessageBox>

#include "shell/lounge_page.h"
#include "shell/main_window.h"

namespace tarvik {

// The lounge's return value passes through unchanged, so the core sees the lounge's own result
// code.
int ShellWindowPort::send(const StatePacket& packet) { return window_.core().lounge.send(packet); }

// Always draws whichever screen the core's context currently selects.
void ShellWindowPort::redraw() { window_.display().draw_frame(window_.core().ctx.sp.screen); }

void ShellWindowPort::sound(int n) { window_.display().play_sound(n); }

void ShellWindowPort::set_caption(const std::string& caption) {
  window_.setWindowTitle(QString::fromStdString(caption));
}

void ShellWindowPort::set_side_values(const std::string& players, const std::string& points) {
  window_.lounge_page().set_side_values(players, points);
}

void ShellWindowPort::chat_append(const std::string& line) { window_.lounge_page().chat_append(line); }

void ShellWindowPort::chat_clear() { window_.lounge_page().chat_clear(); }

void ShellWindowPort::message_box(const std::string& text, const std::string& caption, MsgIcon icon,
                                  MsgButtons buttons, std::function<void(MsgAnswer)> answered) {
  // The box lives on the heap, deletes itself once closed, and is shown with `open()`, so this
  // call returns at once. Window-modal blocks only the main window, and the answer comes later
  // from the event loop.
  auto* box = new QMessageBox(&window_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setWindowTitle(QString::fromStdString(caption));
  box->setText(QString::fromStdString(text));
  switch (icon) {
    case MsgIcon::None: box->setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::Warning: box->setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box->setIcon(QMessageBox::Critical); break;
    case MsgIcon::Information: box->setIcon(QMessageBox::Information); break;
    case MsgIcon::Question: box->setIcon(QMessageBox::Question); break;
  }
  if (buttons == MsgButtons::OkCancel)
    box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  else
    box->setStandardButtons(QMessageBox::Ok);
  // Any result other than Ok, whether Cancel, Esc or the close button, reports Cancel. The
  // callback is moved into the lambda, and an empty one is simply not called. The box is the
  // connection's context, so the connection dies with it.
  QObject::connect(box, &QMessageBox::finished, box, [answered = std::move(answered)](int result) {
    if (answered) answered(result == QMessageBox::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel);
  });
  box->open();
}

void ShellWindowPort::request_frames() { window_.run_timeline(); }

void ShellWindowPort::start_hall_timers() { window_.start_hall_timers(); }

}  // namespace tarvik
