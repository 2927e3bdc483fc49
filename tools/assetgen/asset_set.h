// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files of assets/, generated in memory: the six sprite sheets and five
// sound effects built into the program, and the desktop icons in icons/.
#include <QByteArray>
#include <QString>

#include <vector>

namespace assetgen {

struct AssetFile {
  QString name;  // relative to assets/, e.g. "bitmap101.bmp" or "icons/tarvik-48.png"
  QByteArray bytes;
};

// Needs a QGuiApplication (the labels are drawn with IPA P Gothic).
std::vector<AssetFile> generate_assets();

// Writes them into `directory`; throws on a write failure.
void write_assets(const std::vector<AssetFile>& files, const QString& directory);

}  // namespace assetgen
