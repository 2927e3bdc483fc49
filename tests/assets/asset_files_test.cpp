// SPDX-License-Identifier: GPL-3.0-or-later
// The committed assets are exactly what the generator makes, the core
// library carries the pictures and sounds as Qt resources, and the desktop
// icons are what a desktop expects.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "asset_reader.h"
#include "asset_set.h"
#include "icons.h"

namespace {

using tarvik::testing::committed;
using tarvik::testing::gui_app;

// The files built into the program.
const char* const kNames[] = {"bitmap101.bmp", "bitmap102.bmp", "bitmap103.bmp", "bitmap104.bmp",
                              "bitmap105.bmp", "bitmap106.bmp", "wave101.wav",   "wave102.wav",
                              "wave103.wav",   "wave104.wav",   "wave105.wav"};

// Everything in assets/: those and the desktop icons.
QStringList all_names() {
  QStringList names;
  for (const char* name : kNames) names << QString::fromLatin1(name);
  for (int size : assetgen::kIconSizes)
    names << QStringLiteral("icons/tarvik-%1.png").arg(size) << QStringLiteral("icons/hostpeek-%1.png").arg(size);
  return names;
}

// Paths of all files under dir, relative to it.
QStringList files_under(const QString& dir) {
  QStringList found;
  QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(dir).relativeFilePath(it.next());
  found.sort();
  return found;
}

TEST(AssetFiles, RegeneratingGivesTheCommittedBytes) {
  gui_app();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  assetgen::write_assets(assetgen::generate_assets(), dir.path());
  QStringList expected = all_names();
  expected.sort();
  EXPECT_EQ(files_under(dir.path()), expected);
  for (const QString& name : all_names()) {
    SCOPED_TRACE(name.toStdString());
    QFile fresh(QDir(dir.path()).filePath(name));
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    const QByteArray made = fresh.readAll();
    const QByteArray kept = committed(name);
    ASSERT_FALSE(kept.isEmpty()) << "missing in assets/";
    EXPECT_EQ(made.size(), kept.size());
    EXPECT_TRUE(made == kept) << "assets/ is stale: run tools/make_assets.sh";
  }
}

TEST(AssetFiles, IconsAreSquareTilesOfTheirSize) {
  for (int size : assetgen::kIconSizes) {
    for (const char* program : {"tarvik", "hostpeek"}) {
      const QString name = QStringLiteral("icons/%1-%2.png").arg(QString::fromLatin1(program)).arg(size);
      SCOPED_TRACE(name.toStdString());
      const QImage icon = QImage::fromData(committed(name), "PNG");
      ASSERT_EQ(icon.size(), QSize(size, size));
      ASSERT_TRUE(icon.hasAlphaChannel());
      // Rounded corners show the desktop through; the middle is solid.
      EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
      EXPECT_EQ(qAlpha(icon.pixel(size - 1, size - 1)), 0);
      EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    }
  }
}

TEST(AssetFiles, CoreLibraryCarriesThemAsResources) {
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    QFile resource(QStringLiteral(":/assets/") + QString::fromLatin1(name));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    EXPECT_TRUE(resource.readAll() == committed(QString::fromLatin1(name)));
  }
}

}  // namespace
