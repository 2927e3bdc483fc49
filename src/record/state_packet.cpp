// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/state_packet.h"

#include <cstring>

#include "record/sjis.h"

namespace tarvik {

// The read is bounded by the whole 21-byte field, not by kNameMax, so a name filling the field
// still stays within it.
std::string StatePacket::name_text() const { return sjis::read_field(name, sizeof name); }
// Writes are capped at kNameMax (14 bytes), below the 21-byte field.
void StatePacket::set_name(std::string_view v) { sjis::write_field(name, sizeof name, v, kNameMax); }

std::string StatePacket::chat_text() const { return sjis::read_field(text, sizeof text); }
// As with the name, the cap (270) is one byte below the 271-byte field.
void StatePacket::set_chat_text(std::string_view v) { sjis::write_field(text, sizeof text, v, kTextMax); }

std::string StatePacket::seat_name_text(int t, int s) const {
  return sjis::read_field(seat_name[t][s], kNameField);
}
// No cap is passed here, unlike set_name and set_chat_text, so only the field size bounds the
// write.
void StatePacket::set_seat_name(int t, int s, std::string_view v) {
  sjis::write_field(seat_name[t][s], kNameField, v);
}

std::string StatePacket::old_maid_seat_name_text(int s) const { return sjis::read_field(old_maid_seat_name[s], kNameField); }
void StatePacket::set_old_maid_seat_name(int s, std::string_view v) { sjis::write_field(old_maid_seat_name[s], kNameField, v); }

// The record's own memory is the wire form; the asserts on offsets, size, layout and byte order
// are what make this view valid. The span points into this object and lives only as long as it
// does.
std::span<const std::uint8_t, kPacketSize> StatePacket::bytes() const {
  return std::span<const std::uint8_t, kPacketSize>(reinterpret_cast<const std::uint8_t*>(this),
                                                    kPacketSize);
}

// Any other length, shorter or longer, is refused and out is left as it was; an exact match is
// copied byte for byte, with no check of the values.
bool StatePacket::from_bytes(std::span<const std::uint8_t> data, StatePacket& out) {
  if (data.size() != kPacketSize) return false;
  std::memcpy(&out, data.data(), kPacketSize);
  return true;
}

}  // namespace tarvik
