// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1's media side: the frame loop's timer and full-screen loop, the two
// display modes, the sound switch and the window behaviours the display
// relies on.
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "shell/dialogs.h"
#include "shell/play_area.h"
#include "shell/tform1.h"

namespace tarvik {

namespace {
const QString kFullOn = QStringLiteral("FULL ON");
const QString kFullOff = QStringLiteral("FULL OFF");
const QString kSoundOn = QStringLiteral("Sound ON");
const QString kSoundOff = QStringLiteral("Sound OFF");
}  // namespace

void TForm1::media_init() {
  windowed_flags_ = windowFlags();
  frames_.set_painter([this](int screen, MediaEngine& engine) { draw_screen(screen, engine); });
  games_->bingo().frames = &frames_;  // the hall's animations
  play_area->setFixedSize(kPlayWidth, kPlayHeight);
  // The layout keeps its own ground when the window around it goes black.
  client_->setAutoFillBackground(true);
  // Pace presents to the display's own rate where it tells one.
  if (QScreen* s = screen()) {
    const double hz = s->refreshRate();
    if (hz >= 30 && hz <= 240)
      media_.set_frame_interval(std::chrono::nanoseconds(std::int64_t(1e9 / hz)));
  }
  // The program ends with its main window.
  connect(this, &QObject::destroyed, qApp, &QCoreApplication::quit);
}

void TForm1::draw_screen(int screen, MediaEngine& engine) {
  // Each screen draws the whole play area from a full background fill.
  // 0 lobby, 1..5 Reversi tables, 6 Bingo hall, 7..11 Old Maid tables.
  games_->screens().paint(screen, engine);
}

void TForm1::full_print(int screen) { frames_.full_print(screen); }

void TForm1::media_join() {
  joined_ = true;
  FULLON->setVisible(true);
  s_set(full_screen_ ? 1 : 0);
}

void TForm1::s_set(int mode) {
  if (!joined_) return;
  if (!frames_.set_up(mode, play_area)) media_fatal();
}

void TForm1::media_fatal() {
  // Without its pictures and sounds the lounge cannot go on; the failure
  // is told in the exit status.
  media_.release_all();
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

void TForm1::Timer_i() { frames_.timer_tick(full_screen_); }

void TForm1::start_hall_timers() {
  // Full screen draws in its own loop; the frame timer is for the window.
  if (!full_screen_ && !Timer1->isActive()) Timer1->start();
  if (!Timer2->isActive()) {
    Timer2->setInterval(games_->hall_tick_ms());
    Timer2->start();
  }
}

void TForm1::t_syadou() { frames_.t_syadou(full_screen_); }

void TForm1::f_p() {
  // Input, menus and the other timers run inside the event processing here;
  // choosing "FULL OFF" clears the flag from inside this loop.
  while (full_screen_ && !QCoreApplication::closingDown()) {
    frames_.t_syadou(true);
    full_print(ctx_.sp.screen);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

void TForm1::FULLON1Click() {
  if (!joined_) return;
  if (FULLON->text() == kFullOn) {
    FULLON->setText(kFullOff);
    windowed_flags_ = windowFlags();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    LINK1->menuAction()->setVisible(false);
    full_screen_ = true;
    Timer1->stop();
  } else {
    leave_full_screen();
    Timer1->start();
  }
  FormF(1);
  if (full_screen_) {
    lay_out_full_screen();
    showFullScreen();
  } else {
    showNormal();
    tarvik::centre_on_screen(this);
  }
  s_set(full_screen_ ? 1 : 0);
  if (full_screen_) f_p();
}

void TForm1::leave_full_screen() {
  FULLON->setText(kFullOn);
  setWindowFlags(windowed_flags_);
  setContentsMargins(0, 0, 0, 0);
  LINK1->menuAction()->setVisible(true);
  full_screen_ = false;
}

void TForm1::lay_out_full_screen() {
  // The 640 x 480 layout (play area, chat panel below, side panel to the
  // right) with the menu bar above it, centred on black.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  client_->setFixedSize(kFullWidth, kFullHeight);
  const QSize screen_size = screen() ? screen()->geometry().size() : QSize(kFullWidth, kFullHeight);
  const int menu_height = menuBar()->sizeHint().height();
  const int spare_w = std::max(0, screen_size.width() - kFullWidth);
  const int spare_h = std::max(0, screen_size.height() - kFullHeight - menu_height);
  setContentsMargins(spare_w / 2, spare_h / 2, spare_w - spare_w / 2, spare_h - spare_h / 2);
}

void TForm1::paintEvent(QPaintEvent* e) {
  if (full_screen_) QPainter(this).fillRect(e->rect(), Qt::black);
}

void TForm1::media_event(QEvent* e) {
  switch (e->type()) {
    case QEvent::WindowStateChange:
      // The window keeps its laid-out size: a maximised window goes back.
      if (!full_screen_ && (windowState() & Qt::WindowMaximized))
        QTimer::singleShot(0, this, [this] { showNormal(); });
      break;
    case QEvent::WindowActivate:
      media_.reselect_palette();
      break;
    default:
      break;
  }
}

void TForm1::sound(int n) { oto(n); }

void TForm1::oto(int n) {
  if (sound_on_) media_.play_sound(static_cast<unsigned>(n));
}

void TForm1::N3Click() {
  // Sounds already playing are left to finish.
  if (N3->text() == kSoundOn) {
    N3->setText(kSoundOff);
    sound_on_ = false;
  } else {
    N3->setText(kSoundOn);
    sound_on_ = true;
  }
}

}  // namespace tarvik
