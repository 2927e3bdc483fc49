#include "games/games.h"

#include "net/sjis.h"

namespace tarvik {

Games::Games(Context& ctx, Receiver& receiver) : ctx_(ctx), receiver_(receiver) {
  // Reversi: tables 1..5.
  screens_.set_reversi(&reversi_);
  receiver_.set_reversi(&reversi_);
  LobbyHandovers& h = lobby_.handovers();
  h.o_yoyaku = [this] { reversi_.o_yoyaku(); };
  h.o_y_can = [this] { reversi_.o_y_can(); };
  h.spectate = [this] { reversi_.spectate(); };

  // Bingo: the hall, screen 6.
  screens_.set_bingo(&bingo_);
  receiver_.set_bingo(&bingo_);
  h.b_play = [this] { bingo_.b_play(); };
}

Games::~Games() {
  receiver_.set_reversi(nullptr);
  receiver_.set_bingo(nullptr);
  receiver_.set_old_maid(nullptr);
}

void Games::start_points(int points) { ctx_.sp.points = points; }

void Games::name_waiting_room() { ctx_.room_title = sjis::from_utf8("待合室"); }

}  // namespace tarvik
