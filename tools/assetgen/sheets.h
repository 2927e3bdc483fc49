// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The six sprite sheets, drawn at full colour; asset_set.cpp reduces them to
// their stored palettes. Each sheet's top-left pixel is its colour key.
#include <QColor>
#include <QImage>

namespace assetgen {

// Colours that several sheets must agree on.
namespace colour {
inline const QColor felt{1, 129, 1};          // parts sheet key and the table felt
inline const QColor near_black{4, 0, 5};
inline const QColor pink{255, 0, 132};
inline const QColor teal{1, 65, 65};
inline const QColor sprite_key{0, 159, 98};   // stone and card sheet key
inline const QColor board_cell{22, 118, 66};  // the Reversi cell the stones sit on
inline const QColor number_key{5, 4, 4};
inline const QColor hall{231, 101, 28};       // bingo backdrop ground
inline const QColor card_panel{38, 30, 78};   // behind the bingo card and its line marks
inline const QColor tray{96, 34, 18};         // the ball tray of the hall
}  // namespace colour

QImage parts_sheet();     // bitmap 101, 640 x 480
QColor parts_grey(int i);  // swatch i (0..19) of the parts sheet's grey ramp
QImage stone_sheet();     // bitmap 102, 330 x 165
QImage board_image();     // bitmap 103, 272 x 272
QImage number_sheet();    // bitmap 104, 800 x 96
QImage bingo_backdrop();  // bitmap 105, 480 x 280
QImage card_sheet();      // bitmap 106, 448 x 188

// One stone as the stone sheet draws it: colour 1 red, 2 white; `turn` 0..1
// is how far it has turned over (0 shows `from`, 1 the other colour) and
// `lift` how many pixels it floats above its cell. Painted into a 32 x 64
// layer whose lower half is the cell.
void paint_stone_frame(QImage& frame, int from, double turn, double lift);

}  // namespace assetgen
