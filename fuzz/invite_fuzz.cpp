// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: whatever text is pasted or clicked, the link reader
// neither crashes nor reads outside it, refuses it or takes a link that is
// written back within a link's length and reads back as itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "invite/invite_link.h"

using namespace tarvik::invite;

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const LinkReading read = read_link(text);
  if (!read.link) return 0;
  require(looks_like_link(text));
  require(read.link->ways.size() <= kMaxWaysIn);
  require(!read.link->ways.empty() || read.link->relay);
  const std::string again = write_link(*read.link);
  require(again.size() <= kMaxLinkChars);
  const LinkReading reread = read_link(again);
  require(reread.link && *reread.link == *read.link);
  return 0;
}
