// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lounge_page.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "record/chat.h"
#include "record/sjis.h"
#include "shell/core.h"
#include "shell/input_limit.h"
#include "shell/play_area.h"

namespace tarvik {
namespace {

QString q(const std::string& utf8) { return QString::fromStdString(utf8); }

MouseButton button_of(Qt::MouseButton b) {
  if (b == Qt::LeftButton) return MouseButton::Left;
  if (b == Qt::RightButton) return MouseButton::Right;
  return MouseButton::Other;
}

template <typename W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

}  // namespace

LoungePage::LoungePage(Core& core, QWidget* parent) : QWidget(parent), core_(core) {
  play_area_ = named(new PlayArea(this), "play_area");
  play_area_->setGeometry(0, 0, 480, 280);
  play_area_->on_move = [this](int x, int y) { pointer_moved(x, y); };
  play_area_->on_release = [this](Qt::MouseButton b, int x, int y) { button_released(b, x, y); };
  build_chat_panel();
  build_side_panel();

  hall_clock_ = named(new QTimer(this), "hall_clock");
  hall_clock_->setInterval(1000);
  connect(hall_clock_, &QTimer::timeout, this, [this] { hall_clock_fired(); });
}

void LoungePage::build_chat_panel() {
  chat_panel_ = named(new QFrame(this), "chat_panel");
  chat_panel_->setFrameStyle(QFrame::Box | QFrame::Plain);
  chat_panel_->setGeometry(0, 283, 480, 177);
  chat_log_ = named(new QPlainTextEdit(chat_panel_), "chat_log");
  chat_log_->setReadOnly(true);
  chat_log_->setFocusPolicy(Qt::NoFocus);
  chat_log_->setFrameStyle(QFrame::NoFrame);
  chat_log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  chat_log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  chat_log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  chat_log_->setStyleSheet("QPlainTextEdit { background: white; color: black; }");
  chat_log_->setGeometry(2, 2, 475, 138);
  chat_line_ = named(new QLineEdit(chat_panel_), "chat_line");
  chat_line_->setGeometry(80, 144, 393, 20);
  // The chat line holds what can be sent and shown whole after the name.
  chat_limit_ = new InputLimit(chat_line_, [this] { return chat_input_limit(core_.ctx.own_name); });
  auto* send = named(new QPushButton("送信", chat_panel_), "send_button");
  send->setGeometry(8, 144, 65, 17);
  send->setFocusPolicy(Qt::NoFocus);
  connect(send, &QPushButton::clicked, this, [this] { send_chat_line(); });
}

void LoungePage::build_side_panel() {
  auto* panel = named(new QFrame(this), "side_panel");
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setGeometry(480, 0, 160, 480);
  (new QLabel("プレイヤー人数", panel))->setGeometry(8, 8, 144, 16);
  player_count_box_ = named(new QLineEdit(panel), "player_count_box");
  player_count_box_->setReadOnly(true);
  player_count_box_->setGeometry(8, 26, 144, 20);
  (new QLabel("ポイント", panel))->setGeometry(8, 58, 144, 16);
  points_box_ = named(new QLineEdit(panel), "points_box");
  points_box_->setReadOnly(true);
  points_box_->setGeometry(8, 76, 144, 20);
}

void LoungePage::set_side_values(const std::string& players, const std::string& points) {
  player_count_box_->setText(q(players));
  points_box_->setText(q(points));
}

void LoungePage::chat_append(const std::string& line) { chat_log_->appendPlainText(q(line)); }

void LoungePage::chat_clear() { chat_log_->clear(); }

void LoungePage::clear_chat() {
  chat_log_->clear();
  chat_line_->clear();
}

bool LoungePage::is_chat_line(const QWidget* w) const { return w == chat_line_; }

bool LoungePage::is_open_ground(const QWidget* w) const { return w == play_area_ || w == this; }

bool LoungePage::conversion_open_at(const QWidget* w) const { return w == chat_line_ && chat_limit_->composing(); }

void LoungePage::send_chat_line() {
  core_.lounge.inbox().run_action([this] {
    const QString text = chat_line_->text();
    if (text.isEmpty()) return;
    send_chat(core_.ctx, sjis::from_utf8(text.toStdString()));
    chat_line_->clear();
  });
}

// Pointer moves while a message or another action is handled are stale by
// the time it ends: they are dropped. A release is judged by input_ready and
// by the state it is made in (a click during a turning stone is not kept for
// later, and one made outside this client's turn never becomes its move),
// then runs when nothing else touches the shared state.
void LoungePage::pointer_moved(int x, int y) {
  Inbox& inbox = core_.lounge.inbox();
  if (inbox.busy()) return;
  inbox.run_action([this, x, y] { core_.games().screens().pointer_moved(x, y); });
}

void LoungePage::button_released(Qt::MouseButton button, int x, int y) {
  if (!core_.ctx.input_ready) return;
  core_.lounge.inbox().run_action(core_.games().action_for_release(button_of(button), x, y));
}

void LoungePage::start_hall_clock() {
  if (hall_clock_->isActive()) return;
  hall_clock_->setInterval(core_.games().hall_tick_ms());
  hall_clock_->start();
}

void LoungePage::stop_hall_clock() { hall_clock_->stop(); }

void LoungePage::hall_clock_fired() {
  // The hall clock touches the shared state: it waits its turn behind a
  // message or a user action in progress, and ticks held meanwhile are one.
  core_.games().bingo().clock_fired(core_.lounge.inbox());
}

}  // namespace tarvik
