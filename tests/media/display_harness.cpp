// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the main window as it is after joining, with a stand-in screen, so
// the display can be looked at and measured by hand:
//   media_display_harness [lobby|reversi|bingo|oldmaid] [--full] [--back] [--timer] [--stand-ins]
// --full chooses "FULL ON" after a second, --back "FULL OFF" two seconds
// later; --timer starts the frame timer as entering the Bingo hall does;
// --stand-ins draws from plain test sheets instead of the program's own.
#include <QAction>
#include <QTimer>
#include <cstring>

#include "media/frame_loop.h"
#include "media_fixtures.h"
#include "sample_screens.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "support/widgets.h"

int main(int argc, char** argv) {
  tarvik::Application app(argc, argv);
  void (*screen)(tarvik::MediaEngine&) = tarvik::testing::lobby_menu_open;
  bool full = false, back = false, timer = false, stand_ins = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "reversi")) screen = tarvik::testing::reversi_full_board;
    if (!std::strcmp(argv[i], "bingo")) screen = tarvik::testing::bingo_all_balls;
    if (!std::strcmp(argv[i], "oldmaid")) screen = tarvik::testing::oldmaid_four_hands;
    if (!std::strcmp(argv[i], "--full")) full = true;
    if (!std::strcmp(argv[i], "--back")) back = true;
    if (!std::strcmp(argv[i], "--timer")) timer = true;
    if (!std::strcmp(argv[i], "--stand-ins")) stand_ins = true;
  }
  tarvik::testing::AssetDir assets;
  if (!assets.write_all()) return 2;

  tarvik::MainWindow form;
  form.start();
  form.show();
  if (stand_ins) form.display().engine().set_asset_dir(assets.path());
  form.display().frames().set_painter([screen](int, tarvik::MediaEngine& m) { screen(m); });
  form.show_page(tarvik::MainWindow::Page::Lounge);
  form.enter_display();
  form.port().set_caption("待合室 [3人] 12ポイント");
  form.port().set_side_values("3", "12");
  form.port().chat_append("ようこそ、待合室へ");
  form.port().chat_append("たろう: こんにちは");
  form.display().draw_frame(0);
  if (timer) tarvik::testing::child<QTimer>(form, "frame_timer").start();
  if (full) QTimer::singleShot(1000, &form, [&form] { tarvik::testing::child<QAction>(form, "full_screen_action").trigger(); });
  if (full && back) QTimer::singleShot(3000, &form, [&form] { tarvik::testing::child<QAction>(form, "full_screen_action").trigger(); });
  return app.exec();
}
