// SPDX-License-Identifier: GPL-3.0-or-later
#include "asset_set.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include "bmp_file.h"
#include "drawing.h"
#include "icons.h"
#include "palette_quantiser.h"
#include "png_file.h"
#include "sheets.h"
#include "sound_effects.h"
#include "wave_file.h"

namespace assetgen {

// Builds every asset in memory in a fixed order: the six sprite sheets, then the five sounds, then
// two PNG icons for each entry of kIconSizes. require_font runs first, so a missing label font
// throws before anything is drawn.
std::vector<AssetFile> generate_assets() {
  require_font();
  std::vector<AssetFile> files;
  // Each picture is quantised to a palette of at most 2^bits colours and then encoded as a BMP.
  // The exact list is passed to quantise along with it, and number 101 names the file
  // "bitmap101.bmp".
  auto sheet = [&files](int number, const QImage& picture, int bits, std::vector<QRgb> exact = {}) {
    files.push_back({QStringLiteral("bitmap%1.bmp").arg(number), bmp_bytes(quantise(picture, bits, exact))});
  };
  // Flat grounds that must come out exactly: the swatches the screens fill
  // with, and the hall colours the opaque line marks and leave button share
  // with the backdrop.
  std::vector<QRgb> flats = {colour::near_black.rgb(), colour::pink.rgb(), colour::teal.rgb(),
                             colour::card_panel.rgb(), colour::tray.rgb()};
  // Adds the twenty steps parts_grey(0) to parts_grey(19), which gives sheet 101 twenty-five exact
  // colours in all.
  for (int i = 0; i < 20; ++i) flats.push_back(parts_grey(i).rgb());
  sheet(101, parts_sheet(), 8, flats);
  sheet(102, stone_sheet(), 8);
  sheet(103, board_image(), 4);
  sheet(104, number_sheet(), 8);
  sheet(105, bingo_backdrop(), 8, {colour::card_panel.rgb(), colour::tray.rgb()});
  sheet(106, card_sheet(), 8);

  // Each sound is encoded with its own WaveFormat, and the five formats are not all the same, so a
  // change must be made to each call on its own.
  auto wave = [&files](int number, WaveFormat format, const std::vector<double>& samples) {
    files.push_back({QStringLiteral("wave%1.wav").arg(number), wave_bytes(format, samples)});
  };
  wave(101, {22050, 16, false}, stone_turn_click());
  wave(102, {22050, 16, false}, move_chime());
  wave(103, {22050, 16, false}, button_click());
  wave(104, {22050, 8, true}, chat_blip());
  wave(105, {22255, 8, false}, jingle());

  // The desktop icons, installed with the package, not built into the program.
  for (int size : kIconSizes) {
    // These names carry the icons/ subfolder; write_assets creates it when the files are written.
    files.push_back({QStringLiteral("icons/tarvik-%1.png").arg(size), png_bytes(tarvik_icon(size))});
    files.push_back({QStringLiteral("icons/hostpeek-%1.png").arg(size), png_bytes(hostpeek_icon(size))});
  }
  return files;
}

// Files are written in list order. The first failure throws, and any files written before it stay
// on disk.
void write_assets(const std::vector<AssetFile>& files, const QString& directory) {
  for (const AssetFile& f : files) {
    QFile out(QDir(directory).filePath(f.name));
    // Creates any directories the name implies, such as icons/, before the file is opened.
    QDir().mkpath(QFileInfo(out.fileName()).path());
    // A short write counts as a failure, just as a failed open does.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(f.bytes) != f.bytes.size())
      throw std::runtime_error("cannot write " + out.fileName().toStdString());
  }
}

}  // namespace assetgen
