// SPDX-License-Identifier: GPL-3.0-or-later
// The relay a host passes its members; the password never outlives its holder.
#include "wire/wire.h"

#include <algorithm>
#include <string.h>  // explicit_bzero

#include "wire/little_endian.h"

namespace tarvik::net::wire {

namespace {

// Overwrites all the string ever held in its buffer (a short string's bytes
// stay in the object's own buffer after a move, beyond its size).
void wipe(std::string& text) {
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

bool relay_host_acceptable(std::string_view host) {
  return !host.empty() && host.size() <= kMaxRelayHost &&
         std::all_of(host.begin(), host.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

bool relay_credential_acceptable(std::string_view text) {
  return !text.empty() && text.size() <= kMaxRelayCredential && text.find('\0') == std::string_view::npos;
}

void write_text(Writer& w, std::string_view text) {
  for (char c : text) w.u8(static_cast<std::uint8_t>(c));
}

// Reads length bytes into text; false when the body is shorter.
bool read_text(Reader& r, std::size_t length, std::string& text) {
  if (!r.need(length)) return false;
  text.assign(reinterpret_cast<const char*>(r.in.data() + r.pos), length);
  r.pos += length;
  return true;
}

}  // namespace

RelayAccess::~RelayAccess() { wipe(password); }

Bytes encode(const std::optional<RelayAccess>& m) {
  Bytes body;
  // Never written out of bounds: a value the reader would refuse makes an
  // empty frame ("no relay") rather than one that costs the link.
  if (m && relay_host_acceptable(m->host) && m->port != 0 && relay_credential_acceptable(m->user) &&
      relay_credential_acceptable(m->password)) {
    Writer w{body};
    w.u16(m->port);
    w.u8(static_cast<std::uint8_t>(m->host.size()));
    write_text(w, m->host);
    w.u16(static_cast<std::uint16_t>(m->user.size()));
    write_text(w, m->user);
    w.u16(static_cast<std::uint16_t>(m->password.size()));
    write_text(w, m->password);
  }
  Bytes frame = encode_frame(Kind::RelayAccess, body);
  if (!body.empty()) explicit_bzero(body.data(), body.size());
  return frame;
}

std::optional<std::optional<RelayAccess>> parse_relay_access(std::span<const std::uint8_t> body) {
  if (body.empty()) return std::optional<RelayAccess>{};
  if (body.size() > kMaxRelayAccessSize) return std::nullopt;
  Reader r{body};
  RelayAccess m;
  m.port = r.u16();
  if (m.port == 0 || !read_text(r, r.u8(), m.host) || !relay_host_acceptable(m.host)) return std::nullopt;
  if (!read_text(r, r.u16(), m.user) || !relay_credential_acceptable(m.user)) return std::nullopt;
  if (!read_text(r, r.u16(), m.password) || !relay_credential_acceptable(m.password)) return std::nullopt;
  if (!r.at_end()) return std::nullopt;
  return std::optional<RelayAccess>{m};
}

}  // namespace tarvik::net::wire
