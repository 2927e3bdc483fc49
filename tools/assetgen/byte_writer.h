// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Little-endian byte output shared by the BMP and WAVE writers.
#include <QByteArray>

#include <cstdint>

namespace assetgen {

class ByteWriter {
 public:
  void u8(std::uint32_t v) { data_.append(static_cast<char>(v & 0xFF)); }
  void u16(std::uint32_t v) { u8(v); u8(v >> 8); }
  void u32(std::uint32_t v) { u16(v); u16(v >> 16); }
  void tag(const char* four) { data_.append(four); }
  void bytes(const QByteArray& b) { data_.append(b); }
  const QByteArray& data() const { return data_; }

 private:
  QByteArray data_;
};

}  // namespace assetgen
