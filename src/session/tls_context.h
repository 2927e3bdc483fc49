// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The TLS side of the session's connections: TLS 1.3 only, with the
// lounge's key as an external pre-shared key and a fresh (EC)DHE exchange on
// every connection; no certificates. A wrong key fails the handshake at the
// host's binder check, before anything of the session is sent.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "session/lounge_key.h"

namespace tarvik::net {

class TlsContexts {
 public:
  TlsContexts();
  asio::ssl::context& host() { return host_; }
  asio::ssl::context& connector() { return connector_; }

 private:
  asio::ssl::context host_;
  asio::ssl::context connector_;
};

// The key one connection's handshake offers or expects; the caller keeps it
// alive until the handshake has ended.
void set_handshake_key(SSL* ssl, const LoungeKey* key);

// On the host's side, once a handshake has run: whether the connector
// offered the lounge's key. A key that does not verify ends the handshake the
// moment the host reads the connector's hello; a handshake that went on
// after a key was offered had the right one.
bool key_offered(SSL* ssl);
// Whether a handshake ended because the connection broke (its end, a reset,
// a socket error) rather than for something the other side said.
bool link_broke(const asio::error_code& ec);

// Why a handshake failed, as far as it matters to the player.
enum class HandshakeFailure {
  WrongKey,  // the other side holds another key: a wrong password
  NotTls,    // the other side does not speak TLS 1.3 (another program, another version)
  Other,     // the connection broke
};
HandshakeFailure classify_handshake_error(const asio::error_code& ec);

}  // namespace tarvik::net
