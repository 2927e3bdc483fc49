// SPDX-License-Identifier: GPL-3.0-or-later
// The main window hands its pointer to the screen on show.
#include <gtest/gtest.h>

#include "shell/main_window.h"
#include "shell/play_area.h"
#include "support/qt_app.h"
#include "support/widgets.h"

namespace tarvik {
namespace {

TEST(LobbyWindow, PlayAreaPointerReachesTheLobby) {
  testing::qt_app();
  MainWindow form;
  Context& ctx = form.core().ctx;
  PlayArea& area = testing::child<PlayArea>(form, "play_area");

  // Until input_ready is set, pointer moves are ignored and the selected row stays 0. The same
  // point later selects row 2.
  area.on_move(100, 80);
  EXPECT_EQ(ctx.selected_row, 0) << "no input before the client has joined";

  ctx.input_ready = true;
  area.on_move(100, 80);
  EXPECT_EQ(ctx.selected_row, 2);
  // A middle-button release leaves the menu closed. A right-button release closes the menu that
  // the left button opened.
  area.on_release(Qt::MiddleButton, 100, 80);
  EXPECT_FALSE(ctx.menu_open) << "only the left button opens the menu";
  area.on_release(Qt::LeftButton, 100, 80);
  EXPECT_TRUE(ctx.menu_open);
  area.on_release(Qt::RightButton, 300, 48);
  EXPECT_FALSE(ctx.menu_open);
  // A left release near the top right turns the lobby to page 1.
  area.on_release(Qt::LeftButton, 460, 16);
  EXPECT_EQ(form.core().games().lobby().page(), 1);
}

}  // namespace
}  // namespace tarvik
