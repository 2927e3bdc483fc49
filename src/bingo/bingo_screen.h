// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Bingo hall's screen (6): the card with its hits and complete lines, the
// balls out, the prizes, the drum and the hall's clock; during the entry
// countdown the clicks that draw a new card, slide a row or leave. The
// pointer's moves do nothing there.
#include "bingo/bingo_hall.h"
#include "lobby/screen.h"
#include "record/context.h"

namespace tarvik {

class FrameLoop;

class BingoScreen : public Screen {
 public:
  BingoScreen(Context& ctx, BingoHall& hall) : ctx_(ctx), hall_(hall) {}

  void paint(int screen, MediaEngine& engine) override;
  void mouse_move(int /*screen*/, int /*x*/, int /*y*/) override {}
  void mouse_up(int screen, MouseButton button, int x, int y) override;

  // The frame loop's animation counters for the centre cell and the drum.
  const FrameLoop* frames = nullptr;

 private:
  Context& ctx_;
  BingoHall& hall_;
};

}  // namespace tarvik
