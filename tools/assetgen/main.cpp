// SPDX-License-Identifier: GPL-3.0-or-later
// assetgen: writes the program's sprite sheets and sound effects.
//
//   assetgen OUTDIR    writes bitmap101.bmp .. bitmap106.bmp, wave101.wav .. wave105.wav
//                      and the desktop icons icons/tarvik-N.png, icons/hostpeek-N.png
//
// The output depends on nothing but this code and the IPA P Gothic font, so
// running it again gives the same bytes.
#include <QGuiApplication>

#include <cstdio>
#include <exception>

#include "asset_set.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: assetgen OUTDIR\n");
    return 2;
  }
  try {
    assetgen::write_assets(assetgen::generate_assets(), QString::fromLocal8Bit(argv[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "assetgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
