// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/caption.h"

#include <climits>

#include "record/number_field.h"
#include "record/sjis.h"

namespace tarvik {

// The two marks are converted from UTF-8 once, on the first call, and kept. The count takes two
// characters and the maximum three, so 3 players give " 3/ 50".
std::string caption_text(const Context& ctx) {
  static const std::string kHostMark = sjis::from_utf8("　HOST");
  static const std::string kPointsMark = sjis::from_utf8("　p:");
  std::string c = ctx.room_title;
  c += number_field(ctx.player_count, 2);
  c += "/";
  c += number_field(kSessionMaxPlayers, 3);
  if (ctx.hosts_session) c += kHostMark;
  c += kPointsMark;
  const std::int32_t points = ctx.sp.points;
  // Either extreme 32-bit value shows as five question marks; any other points take eight
  // characters, e.g. 12 as six blanks then "12".
  c += (points == INT_MIN || points == INT_MAX) ? std::string("?????") : number_field(points, 8);
  return c;
}

void show_caption(Context& ctx) {
  ctx.win.set_caption(sjis::to_utf8(caption_text(ctx)));
  // The side panel gets plain decimal text, not the fixed-width fields.
  ctx.win.set_side_values(std::to_string(ctx.player_count), std::to_string(ctx.sp.points));
}

}  // namespace tarvik
