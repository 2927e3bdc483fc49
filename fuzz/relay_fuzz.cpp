// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: whatever bytes a relay sends, the message codec and the
// readers of every answer this client takes neither crash nor read outside
// the input; a message they accept accounts for every byte of it, and the
// values read write back as themselves. The same bytes as a relay setting
// typed by a player read back as themselves too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "relay/relay_setting.h"
#include "relay/stun_message.h"
#include "relay/turn_answers.h"

using namespace tarvik::relay;

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

const IntegrityKey kKey = long_term_key("alice", "tarvik.test", "pw");

void check_values(const Message& m) {
  for (const auto& a : m.attributes) {
    require(a.offset >= kHeaderSize && a.offset + 4 + a.value.size() <= m.whole.size());
    require(a.value.data() == m.whole.data() + a.offset + 4);
    if (auto address = read_address(a, m.transaction)) {
      MessageWriter w(Method::Connect, MessageClass::Request, m.transaction);
      w.add_address(a.type, *address);
      Bytes again = w.finish();
      auto back = parse(again);
      // The writer sends an IPv4 address given as IPv6 (::ffff:a.b.c.d) as
      // the IPv4 one.
      asio::ip::tcp::endpoint written = *address;
      if (written.address().is_v6() && written.address().to_v6().is_v4_mapped())
        written.address(asio::ip::make_address_v4(asio::ip::v4_mapped, written.address().to_v6()));
      require(back && back->attributes.size() == 1 && read_address(back->attributes[0], m.transaction) == written);
    }
    if (auto text = read_text(a)) require(text->size() == a.value.size());
    if (auto error = read_error_code(a)) require(error->code >= 300 && error->code <= 699);
    (void)read_u32(a);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);

  // A stream of messages, as the control connection reads it.
  std::size_t used = 0;
  while (used < size) {
    auto whole = message_size(in.subspan(used));
    if (!whole || *whole == 0 || *whole > size - used) break;
    require(*whole >= kHeaderSize && *whole <= kMaxMessage && *whole % 4 == 0);
    auto m = parse(in.subspan(used, *whole));
    if (!m) break;
    require(m->whole.size() == *whole);
    check_values(*m);
    // A message with nothing after a signature accounts for all its bytes.
    if (!m->find(attribute::kMessageIntegrity)) {
      MessageWriter w(static_cast<Method>(m->method), m->message_class, m->transaction);
      for (const auto& a : m->attributes) w.add(a.type, a.value);
      require(w.finish().size() == *whole);
    }
    for (Method method : {Method::Allocate, Method::Refresh, Method::CreatePermission, Method::Connect,
                          Method::ConnectionBind}) {
      for (bool signed_request : {false, true}) {
        Answer a = read_answer(*m, method, signed_request ? std::optional(kKey) : std::nullopt);
        if (a.kind == Answer::Kind::Challenge) require(!a.realm.empty() && !a.nonce.empty() && !signed_request);
        if (a.kind == Answer::Kind::StaleNonce) require(!a.nonce.empty());
      }
    }
    if (auto allocated = read_allocated(*m)) require(allocated->lifetime.count() > 0 && allocated->relayed.port() != 0);
    (void)read_refreshed(*m);
    (void)read_connected(*m);
    if (auto attempt = read_connection_attempt(*m)) require(m->message_class == MessageClass::Indication);
    used += *whole;
  }

  // As a relay setting: what reads writes back as itself.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto setting = parse_relay_uri(text)) {
    auto again = parse_relay_uri(relay_uri(*setting));
    require(again && *again == *setting);
  }
  return 0;
}
