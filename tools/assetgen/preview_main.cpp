// SPDX-License-Identifier: GPL-3.0-or-later
// assetpreview: composes screens from the generated sheets the way the game
// screens place them, and writes them as PNGs (shown at twice the size), so
// the pictures can be judged where they are used.
//
//   assetpreview OUTDIR
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <array>
#include <cstdio>
#include <exception>

#include "asset_set.h"

namespace {

using assetgen::AssetFile;

// A stand-in for the display engine: sheets in slots, stretching blits with
// an optional colour key (the sheet's top-left pixel), and GDI-like texts.
class Screen {
 public:
  // Slots 0 to 5 take bitmap101.bmp to bitmap106.bmp, converted to RGB32 so that pixel() compares
  // whole QRgb values. A name absent from files leaves that slot a null image, and when a name
  // occurs twice the later file wins.
  explicit Screen(const std::vector<AssetFile>& files) : frame_(480, 280, QImage::Format_RGB32) {
    for (int slot = 0; slot < 6; ++slot) {
      const QString name = QStringLiteral("bitmap%1.bmp").arg(101 + slot);
      for (const AssetFile& f : files)
        if (f.name == name) sheets_[slot] = QImage::fromData(f.bytes, "BMP").convertToFormat(QImage::Format_RGB32);
    }
    frame_.fill(Qt::black);
  }

  // Stretches the sw x sh source rectangle at (sx, sy) of sheet slot onto dw x dh at (dx, dy),
  // nearest neighbour. Integer division picks each source pixel, so a 32 x 32 patch stretched to
  // 480 wide maps x 479 to source column 479 * 32 / 480 = 31. Target pixels outside the 480 x 280
  // frame are skipped. With keyed set, any source pixel equal to the sheet's top-left pixel leaves
  // the frame untouched.
  void sprite(int dx, int dy, int dw, int dh, int slot, int sx, int sy, int sw, int sh, bool keyed = false) {
    const QImage& s = sheets_[slot];
    const QRgb key = s.pixel(0, 0);
    for (int y = 0; y < dh; ++y) {
      for (int x = 0; x < dw; ++x) {
        const int tx = dx + x, ty = dy + y;
        if (tx < 0 || ty < 0 || tx >= 480 || ty >= 280) continue;
        const QRgb c = s.pixel(sx + x * sw / dw, sy + y * sh / dh);
        if (keyed && c == key) continue;
        frame_.setPixel(tx, ty, c);
      }
    }
  }

  // Colour codes 0 white, 1 red, 2 black, 3 blue, 4 green; height is the cell height.
  void text(int x, int y, int height, int code, const QString& s) {
    // code must be 0 to 4, since it indexes this table directly.
    static const QColor colours[5] = {{255, 255, 254}, {255, 0, 0}, {0, 0, 1}, {0, 0, 255}, {0, 255, 0}};
    QFont f(QStringLiteral("IPAPGothic"));
    f.setPixelSize(100);
    const QFontMetricsF m100(f);
    // The font is measured at 100 px and rescaled so that ascent plus descent matches the
    // requested cell height. If ascent + descent were 120 at 100 px, height 32 gives 32 * 100 /
    // 120 + 0.5 = 27.2, so 27 px. It never goes below 1.
    f.setPixelSize(std::max(1, int(height * 100 / (m100.ascent() + m100.descent()) + 0.5)));
    QPainter p(&frame_);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(f);
    p.setPen(colours[code]);
    // drawText takes a baseline, so adding the ascent makes y the top of the text cell.
    p.drawText(QPointF(x, y + QFontMetricsF(f).ascent()), s);
  }

  // Lets callers crop the unscaled frame, as the turn strip in main does.
  const QImage& image() const { return frame_; }

  // Doubles every preview to 960 x 560 with FastTransformation, which repeats pixels instead of
  // blurring them.
  void save(const QString& path) const {
    frame_.scaled(960, 560, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(path);
  }

 private:
  QImage frame_;
  // Indexed by the slot argument of sprite(), one entry per bitmap file.
  std::array<QImage, 6> sheets_;
};

// Turns this file's UTF-8 literals into QStrings.
QString u(const char* s) { return QString::fromUtf8(s); }

// Fills the rectangle (x, y, w, h) with the 32 x 32 patch of slot 0 whose top-left is (sx, sy),
// stretched and without colour key.
void stretch(Screen& s, int sx, int sy, int x, int y, int w, int h) { s.sprite(x, y, w, h, 0, sx, sy, 32, 32); }

// page must be 0, 1 or 2, since states and titles are indexed by it. sel_row is the highlighted
// row of the left list and item the highlighted entry of the right menu, both counted in 32-pixel
// rows.
void lobby(Screen& s, int page, int sel_row, int item) {
  stretch(s, 0, 0, 0, 0, 480, 280);
  const char* full[5] = {"１：", "２：", "３：", "４：", "５："};
  // Page 1 lists one row and the others five, at y 32 * k.
  const int rows = page == 1 ? 1 : 5;
  stretch(s, 0, 32, 0, 32 * sel_row, 240, 32);
  for (int k = 1; k <= rows; ++k) {
    s.text(10, 32 * k, 32, 0, u(full[k - 1]));
    static const char* states[3][5] = {{"プレイ中", "募集", "空席", "空席", "プレイ中"},
                                       {"プレイ中", "", "", "", ""},
                                       {"空席", "プレイ中", "空席", "空席", "空席"}};
    s.text(74, 32 * k, 32, 0, u(states[page][k - 1]));
  }
  // The right panel goes down after the list, and its item highlight after the panel, so each
  // layer covers the one before.
  stretch(s, 32, 32, 240, 0, 240, 280);
  stretch(s, 0, 32, 240, 32 * item, 240, 32);
  if (page == 0) {
    s.text(240, 32, 32, 0, u("予約"));
    s.text(240, 64, 32, 0, u("予約取消"));
    s.text(240, 96, 32, 0, u("観戦"));
  } else {
    s.text(240, 32, 32, 0, u("参加"));
  }
  // The title bar is stretched over y 0 to 31 after the lists, so it covers anything in row 0,
  // including a highlight with sel_row or item 0.
  stretch(s, 32, 0, 0, 0, 480, 32);
  const char* titles[3] = {"リバーシ", "ビンゴ", "ババ抜き"};
  s.text(192, 0, 32, 0, u(titles[page]));
  // Page 0 gets only the right keyed sprite, page 2 only the left, and page 1 both. Pages 0 and 2
  // first lay the unkeyed 30 x 32 patch from (0, 32) beneath theirs.
  if (page != 0) {
    if (page == 2) s.sprite(2, 0, 30, 32, 0, 0, 32, 30, 32);
    s.sprite(0, 0, 32, 32, 0, 0, 64, 32, 32, true);
  }
  if (page != 2) {
    if (page == 0) s.sprite(448, 0, 30, 32, 0, 0, 32, 30, 32);
    s.sprite(448, 0, 32, 32, 0, 32, 64, 32, 32, true);
  }
}

// board[x][y] with the cell values of the Reversi record.
void reversi(Screen& s, const int (&board)[8][8], bool my_turn, int cx, int cy, int over_result) {
  // The board image (slot 2) sits at (4, 4), so cell (x, y) starts at (34x + 5, 34y + 5): a
  // 34-pixel pitch holding 32-pixel stones.
  stretch(s, 0, 0, 0, 0, 480, 280);
  s.sprite(4, 4, 272, 272, 2, 0, 0, 272, 272);
  stretch(s, 32, 32, 280, 0, 200, 280);
  // In the stone sheet, x 33 holds the red still stone and x 0 the white one, as stone_sheet()
  // stamps them.
  s.sprite(280, 0, 32, 32, 1, 33, 0, 32, 32, true);
  s.sprite(280, 32, 32, 32, 1, 0, 0, 32, 32, true);
  s.text(320, 8, 16, 0, u("たろう"));
  s.text(320, 40, 16, 0, u("はなこ"));
  // The highlight bar sits behind the button text at (280, 100), and only on the player's own
  // turn.
  if (my_turn) stretch(s, 0, 32, 280, 100, 200, 32);
  s.text(280, 100, 32, 0, u("パス"));
  if (!my_turn) s.text(280, 150, 32, 0, u("...Wait"));
  s.text(280, 248, 32, 0, u("退室"));
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y) {
      const int v = board[x][y];
      // Cell values are 0 empty, 1 red and 2 white. Values 10 to 19 are a white stone turning red,
      // at frame v % 10 of the strip at y 35. Values 20 to 29 are a red stone turning white, from
      // the strip at y 100.
      if (v == 1) s.sprite(34 * x + 5, 34 * y + 5, 32, 32, 1, 33, 0, 32, 32, true);
      if (v == 2) s.sprite(34 * x + 5, 34 * y + 5, 32, 32, 1, 0, 0, 32, 32, true);
      if (v >= 10 && v <= 29) {
        const int f = v % 10, base = v < 20 ? 35 : 100;
        // Turn frames are 32 x 64 with the cell in their lower half, so they start 32 px above the
        // cell. For v = 14 at (4, 2), frame 4 of the y-35 strip lands at (141, 41). On row 0 that
        // would leave the frame, so only the lower half, from base + 32, is drawn at the cell.
        if (y >= 1) s.sprite(34 * x + 5, 34 * y - 27, 32, 64, 1, 33 * f, base, 32, 64, true);
        else s.sprite(34 * x + 5, 5, 32, 32, 1, 33 * f, base + 32, 32, 32, true);
      }
    }
  }
  // The cursor (x 67 of the stone sheet) appears only on the player's turn and over an empty cell.
  // cx and cy index the board whenever my_turn is set.
  if (my_turn && board[cx][cy] == 0) s.sprite(34 * cx + 5, 34 * cy + 5, 32, 32, 1, 67, 0, 32, 32, true);
  // Any non-negative over_result draws the result text twice. It goes first in black (code 2), 5
  // px down and right, then in blue (code 3) on top, as a drop shadow.
  if (over_result >= 0) {
    s.text(101, 145, 64, 2, u("勝者"));
    s.text(96, 140, 64, 3, u("勝者"));
    s.text(37, 217, 32, 2, u("たろう"));
    s.text(32, 210, 32, 3, u("たろう"));
  }
}

// card holds 25 numbers by column (index 5c + r), and each number is also the column of its tile
// in the number sheet. balls is the draw order. stage 0 is the countdown, and stage n shows n - 1
// drawn balls. marks 0 to 4 are columns, 5 to 9 rows, and 10 and 11 the two diagonals. prize uses
// indices 2 to 12.
struct BingoScene {
  int card[25];
  int balls[11];
  int stage;
  bool marks[12];
  bool prize[13];
  int frame11, frame5;
};

void bingo(Screen& s, const BingoScene& b) {
  s.sprite(0, 0, 480, 280, 4, 0, 0, 480, 280);
  for (int c = 0; c < 5; ++c) {
    for (int r = 0; r < 5; ++r) {
      const int v = b.card[5 * c + r];
      s.sprite(64 + 32 * c, 48 + 32 * r, 32, 32, 3, 32 * v, 64, 32, 32);
      // Ball k counts as drawn once stage exceeds k + 1, the same rule the tray uses. A drawn
      // number's y-64 tile is covered by its y-0 tile; stage 9 marks balls[0] to balls[7].
      for (int k = 0; k < 11; ++k)
        if (b.stage > k + 1 && b.balls[k] == v) s.sprite(64 + 32 * c, 48 + 32 * r, 32, 32, 3, 32 * v, 0, 32, 32);
    }
  }
  // The centre cell (column 2, row 2) is covered by an animation frame from slot 0, chosen by
  // frame11.
  s.sprite(128, 112, 32, 32, 0, 64 + 32 * b.frame11, 64, 32, 32);
  s.sprite(280, 0, 200, 66, 0, 0, 97 + 66 * b.frame5, 200, 66, true);
  for (int q = 2; q <= 12; ++q) {
    if (!b.prize[q]) continue;
    const int k = q - 2;
    // Lights for q 2 to 12 fill two columns: k = q - 2 below 6 goes to x 328, the rest to x 422,
    // 35 px apart from y 71. For example, q = 6 gives k 4, at (328, 211). Only q 7 is 32 px tall;
    // the others are 31.
    const int x = k < 6 ? 328 : 422, y = 71 + 35 * (k < 6 ? k : k - 6);
    s.sprite(x, y, 58, q == 7 ? 32 : 31, 0, 0, 32, 32, 32);
  }
  const std::pair<const char*, std::pair<int, int>> prizes[] = {
      {"100", {328, 176}}, {"50", {328, 211}}, {"25", {328, 246}}, {"10", {422, 71}},
      {"5", {422, 106}},   {"2", {422, 141}},  {"1", {422, 175}},  {"1", {422, 210}}};
  // Fixed black labels in both prize columns, drawn over the lights.
  for (const auto& [t, at] : prizes) s.text(at.first, at.second, 30, 2, u(t));
  s.text(0, 258, 20, 0, u("Play"));
  // Stage 0 shows the countdown line. Stages 1 to 11 take their ordinal from nth, so stage must
  // stay within 0 to 11.
  if (b.stage == 0) {
    s.text(130, 258, 20, 0, u("残り時間＞約"));
    s.text(250, 258, 20, 0, u(" 42"));
  } else {
    static const char* nth[] = {"１", "２", "３", "４", "５", "６", "７", "８", "９", "１０", "１１"};
    s.text(130, 258, 10, 0, u(nth[b.stage - 1]) + u("番目のボールを待っています"));
  }
  // The same button spot shows the y-129 frame during the countdown and the y-97 frame afterwards.
  s.sprite(388, 246, 89, 32, 0, 201, b.stage == 0 ? 129 : 97, 89, 32);
  for (int k = 1; k <= 11; ++k) {
    if (b.stage <= k) continue;
    // Drawn balls fill the tray column by column: k 1 to 6 at x 294 and 7 to 11 at x 388, so ball
    // 7 sits at (388, 71).
    const int x = k <= 6 ? 294 : 388, y = 71 + 35 * (k <= 6 ? k - 1 : k - 7);
    s.sprite(x, y, 32, 32, 3, 32 * b.balls[k - 1], 64, 32, 32);
  }
  for (int c = 0; c < 5; ++c)
    if (b.marks[c]) {
      s.sprite(64 + 32 * c, 11, 32, 32, 0, 384, 0, 32, 32);
      s.sprite(64 + 32 * c, 213, 32, 32, 0, 384, 32, 32, 32);
    }
  for (int r = 0; r < 5; ++r)
    if (b.marks[5 + r]) {
      s.sprite(27, 48 + 32 * r, 32, 32, 0, 416, 0, 32, 32);
      s.sprite(229, 48 + 32 * r, 32, 32, 0, 416, 32, 32, 32);
    }
  if (b.marks[10]) {
    s.sprite(22, 6, 32, 32, 0, 448, 0, 32, 32);
    s.sprite(234, 218, 32, 32, 0, 448, 32, 32, 32);
  }
  if (b.marks[11]) {
    s.sprite(234, 6, 32, 32, 0, 480, 0, 32, 32);
    s.sprite(22, 218, 32, 32, 0, 480, 32, 32, 32);
  }
}

// hands[seat][slot] holds card codes: 0 to 51 are faces, 52 is the separate face at (416, 0) of
// the card sheet, and nothing above 52 is drawn. turn and target are seats. The fly fields place
// one extra card at (fly_x, fly_y).
struct OldMaidScene {
  int hands[4][14];  // 54 = empty
  bool seated;
  int my_seat;
  int turn, target, phase;  // phase 1 pick, 2 arrange, 0 none
  int pick_hot;             // slot or -1
  bool hot_left, hot_ok, over, hot_join;
  bool fly;
  int fly_card, fly_x, fly_y, fly_drawer, fly_source;
};

// Card sheet (slot 5) cells are 32 x 47. Code v sits at column v % 13, row v / 13, so 41 is at
// (64, 141). The back is at (416, 47).
void card(Screen& s, int v, bool back, int x, int y) {
  if (back) s.sprite(x, y, 32, 47, 5, 416, 47, 32, 47, true);
  else if (v == 52) s.sprite(x, y, 32, 47, 5, 416, 0, 32, 47, true);
  else s.sprite(x, y, 32, 47, 5, 32 * (v % 13), 47 * (v / 13), 32, 47, true);
}

void oldmaid(Screen& s, const OldMaidScene& o) {
  stretch(s, 0, 0, 0, 0, 480, 280);
  s.sprite(0, 70 * o.turn, 480, 16, 0, 0, 32, 32, 16);
  // Card slot j of seat n lies at (16 + 32j, 16 + 72n), and the pick highlight covers that slot in
  // the target's row.
  if (o.phase == 1 && o.pick_hot >= 0) s.sprite(16 + 32 * o.pick_hot, 72 * o.target + 16, 32, 47, 0, 0, 32, 32, 16);
  if (o.phase == 1) s.text(150, 72 * o.target, 16, 0, u("↓カードを選択してください↓"));
  // Phase 2 draws the arrows and buttons of slot 0 from x 512 onwards. The hot variants are drawn
  // over the plain ones.
  if (o.phase == 2) {
    const int y0 = 70 * o.turn;
    s.sprite(0, y0 + 18, 15, 43, 0, 527, 0, 15, 43);
    if (o.hot_left) s.sprite(0, y0 + 18, 15, 43, 0, 512, 0, 15, 43);
    s.sprite(464, y0 + 18, 15, 43, 0, 557, 0, 15, 43);
    s.sprite(200, y0, 43, 16, 0, 572, 0, 43, 15);
    s.sprite(300, y0, 43, 16, 0, 572, 30, 43, 15);
    if (o.hot_ok) s.sprite(300, y0, 43, 16, 0, 572, 45, 43, 15);
  }
  for (int seat = 0; seat < 4; ++seat)
    for (int j = 0; j < 14; ++j) {
      const int v = o.hands[seat][j];
      if (v > 52) continue;
      // Other players' cards are face down only while seated; an unseated view shows every hand
      // face up.
      card(s, v, o.seated && seat != o.my_seat, 16 + 32 * j, 16 + 72 * seat);
    }
  if (o.fly) {
    // The moving card shows its face only when the viewer is its drawer or its source.
    const bool back = o.seated && o.fly_drawer != o.my_seat && o.fly_source != o.my_seat;
    card(s, o.fly_card, back, o.fly_x, o.fly_y);
  }
  const char* names[4] = {"たろう", "COM", "はなこ", "COM"};
  for (int seat = 0; seat < 4; ++seat) s.text(0, 70 * seat, 16, 0, u(names[seat]));
  if (o.over) {
    stretch(s, 32, 32, 240, 0, 240, 280);
    if (o.hot_join) stretch(s, 0, 32, 240, 32, 240, 32);
    s.text(240, 32, 32, 0, u("退室"));
  }
}

// Saves every .bmp asset as its name plus _x2.png, doubled by pixel repetition; chopped(4) drops
// the .bmp suffix. Files without that suffix are skipped.
void sheet_dump(const std::vector<AssetFile>& files, const QString& dir) {
  for (const AssetFile& f : files) {
    if (!f.name.endsWith(QStringLiteral(".bmp"))) continue;
    const QImage img = QImage::fromData(f.bytes, "BMP");
    img.scaled(img.width() * 2, img.height() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(QDir(dir).filePath(f.name.chopped(4) + QStringLiteral("_x2.png")));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform lets fonts and QPainter work without a display. A value already set in
  // the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // This check comes after QGuiApplication has removed its own options from argc and argv, so only
  // the output directory may remain.
  if (argc != 2) {
    std::fprintf(stderr, "usage: assetpreview OUTDIR\n");
    return 2;
  }
  try {
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    // Any std::exception from here on ends in the catch with exit status 1, while a usage error
    // returns 2.
    const auto files = assetgen::generate_assets();
    auto out = [&dir](const char* name) { return QDir(dir).filePath(QString::fromLatin1(name)); };
    sheet_dump(files, dir);

    for (int page = 0; page < 3; ++page) {
      Screen s(files);
      // Page 1, which has one row, highlights row 1; the other pages highlight row 2. Menu item 1
      // is highlighted on every page.
      lobby(s, page, page == 1 ? 1 : 2, 1);
      s.save(out(page == 0 ? "lobby_reversi.png" : page == 1 ? "lobby_bingo.png" : "lobby_oldmaid.png"));
    }

    int board[8][8] = {};
    auto put = [&board](int x, int y, int v) { board[x][y] = v; };
    put(3, 3, 2); put(4, 4, 2); put(4, 3, 1); put(3, 4, 1);
    put(2, 3, 1); put(2, 2, 2); put(5, 4, 2); put(5, 5, 1); put(4, 5, 1); put(3, 5, 2); put(1, 1, 2);
    put(4, 2, 14);  // white turning red, mid-lift
    put(5, 0, 26);  // red turning white on the top row
    put(2, 4, 2); put(6, 6, 1);
    {
      Screen s(files);
      reversi(s, board, true, 5, 3, -1);
      s.save(out("reversi_turn.png"));
    }
    // The over screen shows both turning stones at rest in their new colours: 14 (white turning
    // red) becomes 1, and 26 becomes 2.
    board[4][2] = 1;
    board[5][0] = 2;
    {
      Screen s(files);
      // my_turn false hides the cursor. over_result 0 is non-negative, so the result text appears.
      reversi(s, board, false, 0, 0, 0);
      s.save(out("reversi_over.png"));
    }
    {  // the whole turn of the stone at (4, 2), frame by frame, in one strip
      // Ten 40 x 80 crops sit side by side. Each starts at (137, 36), 4 px left of and 5 px above
      // the frame origin (141, 41) of cell (4, 2), so the whole 32 x 64 stone frame fits with a
      // margin.
      QImage strip(10 * 40, 80, QImage::Format_RGB32);
      QPainter p(&strip);
      for (int f = 0; f < 10; ++f) {
        board[4][2] = 10 + f;
        Screen s(files);
        reversi(s, board, false, 0, 0, -1);
        p.drawImage(QRect(40 * f, 0, 40, 80), s.image(), QRect(34 * 4 + 1, 34 * 1 + 2, 40, 80));
      }
      // The painter must finish before strip is scaled and saved.
      p.end();
      strip.scaled(800, 160, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(out("reversi_turn_frames.png"));
    }

    BingoScene b{};
    const int card[25] = {3, 12, 7, 21, 0, 9, 16, 2, 18, 5, 11, 14, 24, 1, 22, 20, 4, 13, 8, 15, 6, 23, 17, 10, 19};
    const int balls[11] = {16, 14, 1, 4, 23, 8, 2, 11, 19, 5, 22};
    std::copy(std::begin(card), std::end(card), b.card);
    std::copy(std::begin(balls), std::end(balls), b.balls);
    // Stage 9 shows eight drawn balls, 16, 14, 1, 4, 23, 8, 2 and 11, both on the card and in the
    // tray.
    b.stage = 9;
    b.marks[1] = true;   // column 1
    b.marks[7] = true;   // row 2
    b.marks[10] = true;  // falling diagonal
    b.marks[11] = true;
    // prize[6] lights the slot at (328, 211).
    b.prize[6] = true;
    b.frame11 = 7;
    b.frame5 = 2;
    {
      Screen s(files);
      bingo(s, b);
      s.save(out("bingo_game.png"));
    }
    // Stage 0 draws no ball anywhere and switches to the countdown text and button frame. frame5
    // stays at 2.
    b.stage = 0;
    for (bool& m : b.marks) m = false;
    for (bool& q : b.prize) q = false;
    b.frame11 = 0;
    {
      Screen s(files);
      bingo(s, b);
      s.save(out("bingo_countdown.png"));
    }

    OldMaidScene o{};
    // Seven cards per seat, with 54 for empty slots; slots 7 to 13 of each hand are filled with 54
    // below.
    const int hands[4][7] = {{0, 14, 28, 41, 52, 7, 11},
                             {15, 30, 45, 8, 12, 3, 54},
                             {17, 33, 49, 10, 54, 54, 54},
                             {22, 38, 5, 25, 6, 54, 54}};
    for (int seat = 0; seat < 4; ++seat)
      for (int j = 0; j < 14; ++j) o.hands[seat][j] = j < 7 ? hands[seat][j] : 54;
    o.seated = true;
    o.my_seat = 0;
    o.turn = 0;
    o.target = 1;
    o.phase = 1;
    o.pick_hot = 2;
    // Card 9 travels from seat 3 to seat 2. Neither is my_seat 0, so it shows its back.
    o.fly = true;
    o.fly_card = 9;
    o.fly_drawer = 2;
    o.fly_source = 3;
    o.fly_x = 150;
    o.fly_y = 170;
    {
      Screen s(files);
      oldmaid(s, o);
      s.save(out("oldmaid_pick.png"));
    }
    o.phase = 2;
    o.hot_left = true;
    o.hot_ok = true;
    // With seat 0 as drawer, the flying card is now face up.
    o.fly_drawer = 0;
    {
      Screen s(files);
      oldmaid(s, o);
      s.save(out("oldmaid_arrange.png"));
    }
    // For the end screen, the view is unseated, only seat 2 keeps code 52, and the over panel is
    // drawn with its join highlight.
    o.phase = 0;
    o.seated = false;
    o.fly = false;
    o.over = true;
    o.hot_join = true;
    for (int seat = 0; seat < 4; ++seat)
      for (int j = 0; j < 14; ++j) o.hands[seat][j] = 54;
    o.hands[2][0] = 52;
    o.turn = 2;
    {
      Screen s(files);
      oldmaid(s, o);
      s.save(out("oldmaid_end.png"));
    }
    o.over = false;
    for (int seat = 0; seat < 4; ++seat)
      for (int j = 0; j < 14; ++j) o.hands[seat][j] = seat * 13 + j < 52 && j < 13 ? seat * 13 + j : 54;
    o.hands[3][13] = 52;
    {
      Screen s(files);
      oldmaid(s, o);
      s.save(out("oldmaid_all_faces.png"));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "assetpreview: %s\n", e.what());
    return 1;
  }
  return 0;
}
