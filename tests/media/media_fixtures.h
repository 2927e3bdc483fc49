// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small stand-ins for the program's pictures and sounds, written into a
// temporary folder that the engine is pointed at.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik::testing {

// --- WAVE images ---

struct WaveChunk {
  std::string id;                  // four characters
  std::vector<std::uint8_t> body;
  std::int64_t declared = -1;      // a length other than the body's, for broken files
};

inline void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}
inline void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(std::uint8_t(x));
  v.push_back(std::uint8_t(x >> 8));
}

// A "fmt " body of PCM; length 16 unless asked (shorter cuts it off).
inline std::vector<std::uint8_t> pcm_format(std::uint16_t channels, std::uint32_t rate,
                                            std::uint16_t bits, std::size_t length = 16) {
  std::vector<std::uint8_t> f;
  const std::uint16_t align = std::uint16_t(channels * bits / 8);
  put16(f, 1);
  put16(f, channels);
  put32(f, rate);
  put32(f, rate * align);
  put16(f, align);
  put16(f, bits);
  f.resize(length, 0);
  return f;
}

inline std::vector<std::uint8_t> samples(std::size_t n, std::uint8_t seed = 7) {
  std::vector<std::uint8_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = std::uint8_t(seed + 31 * i);
  return s;
}

// A RIFF image of the chunks; riff_size -1 gives the true size.
inline std::vector<std::uint8_t> riff(const std::vector<WaveChunk>& chunks,
                                      const char* magic = "RIFF", const char* form = "WAVE",
                                      std::int64_t riff_size = -1) {
  std::vector<std::uint8_t> body;
  for (const WaveChunk& c : chunks) {
    body.insert(body.end(), c.id.begin(), c.id.end());
    put32(body, std::uint32_t(c.declared >= 0 ? c.declared : std::int64_t(c.body.size())));
    body.insert(body.end(), c.body.begin(), c.body.end());
    if (c.body.size() % 2) body.push_back(0);  // pad byte
  }
  std::vector<std::uint8_t> out(magic, magic + 4);
  put32(out, std::uint32_t(riff_size >= 0 ? riff_size : std::int64_t(body.size() + 4)));
  out.insert(out.end(), form, form + 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// One-channel PCM as the effects are stored.
inline std::vector<std::uint8_t> mono_wave(std::uint32_t rate, std::uint16_t bits,
                                           std::size_t data_bytes, bool fact = false) {
  std::vector<WaveChunk> chunks{{"fmt ", pcm_format(1, rate, bits)}};
  if (fact) {
    std::vector<std::uint8_t> f;
    put32(f, std::uint32_t(data_bytes));
    chunks.push_back({"fact", f});
  }
  chunks.push_back({"data", samples(data_bytes)});
  return riff(chunks);
}

// --- the asset folder ---

struct SheetSpec {
  int width, height;
  QColor key;  // its top-left pixel
};

// The six sheets at their real sizes and keys, filled with a plain colour
// so that the key appears only in the corner unless a test paints more.
inline const SheetSpec kSheets[6] = {
    {640, 480, QColor(1, 129, 1)},   {330, 165, QColor(0, 159, 98)},
    {272, 272, QColor(0, 0, 0)},     {800, 96, QColor(5, 4, 4)},
    {480, 280, QColor(231, 101, 28)}, {448, 188, QColor(0, 159, 98)},
};

class AssetDir {
 public:
  AssetDir() { ok_ = dir_.isValid(); }
  QString path() const { return dir_.path() + "/"; }
  bool ok() const { return ok_; }

  bool write_sheet(int id, const QImage& image) {
    return image.save(path() + QString("bitmap%1.bmp").arg(id), "BMP");
  }
  bool write_wave(int id, const std::vector<std::uint8_t>& bytes) {
    QFile f(path() + QString("wave%1.wav").arg(id));
    if (!f.open(QIODevice::WriteOnly)) return false;
    return f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
           qint64(bytes.size());
  }

  // A plain sheet: the key in the top-left corner, fill elsewhere.
  static QImage plain_sheet(const SheetSpec& spec, QColor fill = QColor(200, 40, 40)) {
    QImage img(spec.width, spec.height, QImage::Format_RGB32);
    img.fill(fill);
    img.setPixelColor(0, 0, spec.key);
    return img;
  }

  // The parts sheet with its first swatches (green, near black, pink, teal).
  static QImage parts_sheet() {
    QImage img = plain_sheet(kSheets[0], QColor(128, 128, 128));
    const QColor swatch[4] = {QColor(1, 129, 1), QColor(4, 0, 5), QColor(255, 0, 132),
                              QColor(1, 65, 65)};
    for (int i = 0; i < 4; ++i)
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) img.setPixelColor(32 * (i % 2) + x, 32 * (i / 2) + y, swatch[i]);
    return img;
  }

  // Everything the set-up sequence loads: six sheets and five sounds of the
  // effects' own formats (sound 3 with its "fact" chunk and odd length).
  bool write_all() {
    bool ok = write_sheet(101, parts_sheet());
    for (int i = 1; i < 6; ++i) ok = ok && write_sheet(101 + i, plain_sheet(kSheets[i]));
    ok = ok && write_wave(101, mono_wave(22050, 16, 3478));
    ok = ok && write_wave(102, mono_wave(22050, 16, 33216));
    ok = ok && write_wave(103, mono_wave(22050, 16, 6158));
    ok = ok && write_wave(104, mono_wave(22050, 8, 2779, true));
    ok = ok && write_wave(105, mono_wave(22255, 8, 20417));
    return ok;
  }

 private:
  QTemporaryDir dir_;
  bool ok_ = false;
};

}  // namespace tarvik::testing
