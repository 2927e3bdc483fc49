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

// On the host's side, once a handshake has failed: whether it failed on the
// connector's key, offered and found not to be the lounge's (its binder
// does not verify). That is the one way a handshake tests a guess: anything
// else (a link that broke or was given up half-way, an alert, bytes that
// are no TLS) tested no key.
bool key_refused(const asio::error_code& ec);

// Why a handshake failed, as far as it matters to the player.
enum class HandshakeFailure {
  WrongKey,  // the other side holds another key: a wrong password
  NotTls,    // the other side does not speak TLS 1.3 (another program, another version)
  Other,     // the connection broke
};
HandshakeFailure classify_handshake_error(const asio::error_code& ec);

}  // namespace tarvik::net
