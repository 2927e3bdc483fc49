// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: whatever bytes a peer sends, the frame decoder, the
// message parsers and the address-list reader neither crash nor read
// outside the input, and every message they accept encodes back to exactly
// the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portmap/outside_address.h"
#include "portmap/reach_order.h"
#include "wire/host_port.h"
#include "wire/tunables.h"
#include "wire/wire.h"

using namespace tarvik::net;
using namespace tarvik::net::wire;

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

// A player's address list as its receivers read it: at most the entries
// asked for, each of which reads back as itself, and the list as written
// again reads the same.
void check_address_list(std::string_view text) {
  const auto list = tarvik::portmap::decode_list(text, 8);
  require(list.size() <= 8);
  for (const auto& r : list) {
    require(r.port != 0);
    auto again = tarvik::portmap::decode(tarvik::portmap::encode(r));
    require(again && *again == r);
  }
  require(tarvik::portmap::decode_list(tarvik::portmap::encode_list(list, kMaxReachText), 8) == list);
}

void check_round_trip(const Frame& f, std::span<const std::uint8_t> whole) {
  Bytes again;
  switch (f.kind) {
    case Kind::Hello:
      if (auto m = parse_hello(f.body)) again = encode(*m);
      break;
    case Kind::Greeting:
      if (auto m = parse_greeting(f.body)) again = encode(*m);
      break;
    case Kind::GreetingReply:
      if (auto m = parse_greeting_reply(f.body)) again = encode(*m);
      break;
    case Kind::Welcome:
      if (auto m = parse_welcome(f.body)) again = encode(*m);
      break;
    case Kind::Refuse:
      if (auto m = parse_refuse(f.body)) again = encode_refuse(*m);
      break;
    case Kind::PlayerCreated:
      if (auto m = parse_player_created(f.body)) again = encode(*m);
      break;
    case Kind::RosterEntry:
    case Kind::PlayerJoined:
      if (auto m = parse_roster_entry(f.body)) again = encode(f.kind, *m);
      break;
    case Kind::PlayerLeft:
      if (auto m = parse_player_left(f.body)) again = encode_player_left(*m);
      break;
    case Kind::Data:
      if (auto m = parse_data(f.body)) again = encode_data(m->from, m->seq, m->payload);
      break;
    case Kind::Record:
      if (auto m = parse_record(f.body)) again = encode_record(m->from, m->seq, m->base, m->coded);
      break;
    case Kind::SessionName:
      if (auto m = parse_session_name(f.body)) again = encode_session_name(*m);
      break;
    case Kind::Resume:
      if (auto m = parse_resume(f.body)) again = encode_resume(*m);
      break;
    case Kind::Heartbeat:
      if (auto m = parse_heartbeat(f.body)) again = encode_heartbeat(*m);
      break;
    case Kind::Had:
      if (auto m = parse_had(f.body)) again = encode_had(*m);
      break;
    case Kind::NewToken:
      if (auto m = parse_new_token(f.body)) again = encode_new_token(*m);
      break;
    case Kind::Verifier:
      if (auto m = parse_player_verifier(f.body)) again = encode(*m);
      break;
    case Kind::RelayAccess:
      if (auto m = parse_relay_access(f.body)) again = encode(*m);
      break;
    case Kind::Reach:
      if (auto m = parse_reach(f.body)) {
        check_address_list(m->text);
        again = encode(*m);
      }
      break;
    default:
      return;
  }
  if (!again.empty()) require(std::equal(again.begin(), again.end(), whole.begin(), whole.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);

  // A stream of frames, as a connection reads it.
  std::size_t used = 0;
  for (;;) {
    auto d = decode_frame(in.subspan(used));
    if (d.status != DecodeStatus::Ok) break;
    require(d.consumed >= kLengthSize + 1 && d.consumed <= size - used && d.consumed <= kLengthSize + kMaxFrame);
    auto range = body_range(static_cast<std::uint8_t>(d.frame.kind));
    require(range && d.frame.body.size() >= range->min && d.frame.body.size() <= range->max);
    check_round_trip(d.frame, in.subspan(used, d.consumed));
    used += d.consumed;
  }

  // The same bytes as a search datagram.
  if (auto r = parse_search_request(in)) require(encode(*r).size() == size);
  if (auto r = parse_search_reply(in)) {
    Bytes again = encode(*r);
    require(std::equal(again.begin(), again.end(), in.begin(), in.end()));
  }

  // As an address list, and as the outside address a router names.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_address_list(text);
  if (auto a = tarvik::portmap::parse_ipv4(text)) require(tarvik::portmap::format_ipv4(*a) == text);

  // And as an address typed into the prompt.
  if (auto hp = parse_host_port(text, kDefaultPort)) require(!hp->host.empty() && hp->port != 0);
  return 0;
}
