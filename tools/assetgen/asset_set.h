#pragma once
// The eleven files of assets/, generated in memory.
#include <QByteArray>
#include <QString>

#include <vector>

namespace assetgen {

struct AssetFile {
  QString name;  // e.g. "bitmap101.bmp"
  QByteArray bytes;
};

// Needs a QGuiApplication (the labels are drawn with IPA P Gothic).
std::vector<AssetFile> generate_assets();

// Writes them into `directory`; throws on a write failure.
void write_assets(const std::vector<AssetFile>& files, const QString& directory);

}  // namespace assetgen
