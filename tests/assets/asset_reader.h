// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the committed asset files back for the tests: raw bytes, the BMP
// header fields, decoded pixels and the chunks of a WAVE file.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <string>

#include "support/qt_app.h"

namespace tarvik::testing {

inline QByteArray committed(const QString& name) {
  QFile f(QStringLiteral(TARVIK_ASSET_DIR "/") + name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

inline std::uint32_t le32(const QByteArray& b, int at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
inline std::uint16_t le16(const QByteArray& b, int at) {
  return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

struct BmpHeader {
  std::int32_t width, height;
  int bits, compression;
};

inline BmpHeader bmp_header(const QByteArray& b) {
  return {std::int32_t(le32(b, 18)), std::int32_t(le32(b, 22)), le16(b, 28), int(le32(b, 30))};
}

inline QImage decoded(const QByteArray& bmp) {
  return QImage::fromData(bmp, "BMP").convertToFormat(QImage::Format_RGB32);
}

// Chunks of a RIFF WAVE file by identifier: offset of the data and its length.
struct Chunk {
  int offset;
  std::uint32_t length;
};

inline std::map<std::string, Chunk> wave_chunks(const QByteArray& b, std::string* order = nullptr) {
  std::map<std::string, Chunk> chunks;
  int at = 12;
  while (at + 8 <= b.size()) {
    const std::string id = b.mid(at, 4).toStdString();
    const std::uint32_t len = le32(b, at + 4);
    chunks[id] = {at + 8, len};
    if (order) *order += id + "|";
    at += 8 + int(len + (len & 1));
  }
  return chunks;
}

}  // namespace tarvik::testing
