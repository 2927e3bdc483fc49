// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/sjis.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace tarvik::sjis {
namespace {

// One converter per direction and thread; iconv_open is not cheap.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of in; on a bad sequence appends replacement and skips
  // bad_skip(in) bytes of input.
  template <typename OnBad>
  std::string run(std::string_view in, OnBad on_bad) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char buf[512];
    while (src_left > 0) {
      char* dst = buf;
      std::size_t dst_left = sizeof buf;
      std::size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(buf, dst - buf);
      if (rc == static_cast<std::size_t>(-1)) {
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a sequence cut short at the end): replace, skip.
        std::size_t skip = on_bad(out, std::string_view(src, src_left));
        src += skip;
        src_left -= skip;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  iconv_t cd_;
};

Converter& cp932_to_utf8() {
  thread_local Converter c("UTF-8", "CP932");
  return c;
}
Converter& utf8_to_cp932() {
  thread_local Converter c("CP932", "UTF-8");
  return c;
}

}  // namespace

std::string to_utf8(std::string_view cp932) {
  return cp932_to_utf8().run(cp932, [](std::string& out, std::string_view) {
    out += "\xEF\xBF\xBD";
    return std::size_t{1};
  });
}

std::string from_utf8(std::string_view utf8) {
  return utf8_to_cp932().run(utf8, [](std::string& out, std::string_view rest) {
    out += '?';
    // Skip the whole UTF-8 character when its length byte is sound.
    auto b = static_cast<unsigned char>(rest[0]);
    std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return n <= rest.size() ? n : rest.size();
  });
}

std::string_view truncate(std::string_view cp932, std::size_t max_bytes) {
  std::size_t i = 0;
  while (i < cp932.size()) {
    std::size_t len = is_lead_byte(static_cast<unsigned char>(cp932[i])) ? 2 : 1;
    if (i + len > max_bytes) break;
    i += len;
  }
  return cp932.substr(0, i < cp932.size() ? i : cp932.size());
}

std::string read_field(const char* field, std::size_t field_size) {
  const void* end = std::memchr(field, 0, field_size);
  std::size_t n = end ? static_cast<const char*>(end) - field : field_size;
  return std::string(field, n);
}

void write_field(char* field, std::size_t field_size, std::string_view cp932,
                 std::size_t max_text) {
  if (field_size == 0) return;
  if (max_text > field_size - 1) max_text = field_size - 1;
  // Stop at an embedded zero as the reader would.
  std::size_t nul = cp932.find('\0');
  if (nul != std::string_view::npos) cp932 = cp932.substr(0, nul);
  std::string_view cut = truncate(cp932, max_text);
  std::memcpy(field, cut.data(), cut.size());
  std::memset(field + cut.size(), 0, field_size - cut.size());
}

}  // namespace tarvik::sjis
