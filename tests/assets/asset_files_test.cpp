// The committed assets are exactly what the generator makes, and the core
// library carries them as Qt resources.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "asset_reader.h"
#include "asset_set.h"

namespace {

using tarvik::testing::committed;
using tarvik::testing::gui_app;

const char* const kNames[] = {"bitmap101.bmp", "bitmap102.bmp", "bitmap103.bmp", "bitmap104.bmp",
                              "bitmap105.bmp", "bitmap106.bmp", "wave101.wav",   "wave102.wav",
                              "wave103.wav",   "wave104.wav",   "wave105.wav"};

TEST(AssetFiles, RegeneratingGivesTheCommittedBytes) {
  gui_app();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  assetgen::write_assets(assetgen::generate_assets(), dir.path());
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    QFile fresh(QDir(dir.path()).filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    const QByteArray made = fresh.readAll();
    const QByteArray kept = committed(QString::fromLatin1(name));
    ASSERT_FALSE(kept.isEmpty()) << "missing in assets/";
    EXPECT_EQ(made.size(), kept.size());
    EXPECT_TRUE(made == kept) << "assets/ is stale: run tools/make_assets.sh";
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 11);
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
