// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five sound effects, synthesised. Each returns exactly the number of
// samples its file holds, in -1..1, with soft starts and ends and peaks well
// below full scale.
#include <vector>

namespace assetgen {

std::vector<double> stone_turn_click();  // wave 101: 1739 samples, 22050 Hz
std::vector<double> move_chime();        // wave 102: 16608 samples, 22050 Hz
std::vector<double> button_click();      // wave 103: 3079 samples, 22050 Hz
std::vector<double> chat_blip();         // wave 104: 2779 samples, 22050 Hz
std::vector<double> jingle();            // wave 105: 20417 samples, 22255 Hz

}  // namespace assetgen
