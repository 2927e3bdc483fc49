// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstring>

namespace tarvik::net {
namespace {

// Both sides name the key alike: there is only one per session.
constexpr unsigned char kIdentity[] = {'t', 'a', 'r', 'v', 'i', 'k', '-', 'l', 'o', 'u', 'n', 'g', 'e'};
constexpr unsigned char kAes128GcmSha256[] = {0x13, 0x01};
// The suites whose hash is SHA-256, that of the key's session: with a
// SHA-384 suite on offer the host could pick it and pass the key over.
constexpr const char* kSuites = "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";

const LoungeKey* key_of(SSL* ssl) { return static_cast<const LoungeKey*>(SSL_get_app_data(ssl)); }

// A session of TLS 1.3 with the key as its master key.
SSL_SESSION* key_session(SSL* ssl, const LoungeKey& key) {
  const SSL_CIPHER* cipher = SSL_CIPHER_find(ssl, kAes128GcmSha256);
  if (!cipher) return nullptr;
  SSL_SESSION* s = SSL_SESSION_new();
  if (!s) return nullptr;
  if (SSL_SESSION_set1_master_key(s, key.bytes().data(), key.bytes().size()) != 1 ||
      SSL_SESSION_set_cipher(s, cipher) != 1 || SSL_SESSION_set_protocol_version(s, TLS1_3_VERSION) != 1) {
    SSL_SESSION_free(s);
    return nullptr;
  }
  return s;
}

int use_key(SSL* ssl, const EVP_MD* md, const unsigned char** id, std::size_t* idlen, SSL_SESSION** sess) {
  *sess = nullptr;
  const LoungeKey* key = key_of(ssl);
  if (!key) return 0;
  // Asked again for another hash (after a retry): the key is for SHA-256 only.
  if (md && EVP_MD_get_type(md) != NID_sha256) return 1;
  *sess = key_session(ssl, *key);
  if (!*sess) return 0;
  *id = kIdentity;
  *idlen = sizeof kIdentity;
  return 1;
}

int find_key(SSL* ssl, const unsigned char* id, std::size_t idlen, SSL_SESSION** sess) {
  *sess = nullptr;
  const LoungeKey* key = key_of(ssl);
  if (!key) return 0;
  if (idlen != sizeof kIdentity || std::memcmp(id, kIdentity, idlen) != 0) return 1;  // not ours: no key
  // OpenSSL checks the connector's binder against this key right after.
  *sess = key_session(ssl, *key);
  return *sess ? 1 : 0;
}

void tls13_only(SSL_CTX* ctx) {
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_ciphersuites(ctx, kSuites);
  // Every connection starts afresh from the key: nothing to resume.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  // A host holds a connection per member: record buffers only while in use.
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
}

}  // namespace

TlsContexts::TlsContexts() : host_(asio::ssl::context::tls_server), connector_(asio::ssl::context::tls_client) {
  tls13_only(host_.native_handle());
  SSL_CTX_set_num_tickets(host_.native_handle(), 0);
  SSL_CTX_set_psk_find_session_callback(host_.native_handle(), find_key);
  tls13_only(connector_.native_handle());
  SSL_CTX_set_psk_use_session_callback(connector_.native_handle(), use_key);
}

void set_handshake_key(SSL* ssl, const LoungeKey* key) {
  if (ssl) SSL_set_app_data(ssl, const_cast<LoungeKey*>(key));
}

bool key_refused(const asio::error_code& ec) {
  return ec.category() == asio::error::get_ssl_category() &&
         ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == SSL_R_BINDER_DOES_NOT_VERIFY;
}

HandshakeFailure classify_handshake_error(const asio::error_code& ec) {
  if (ec.category() != asio::error::get_ssl_category()) return HandshakeFailure::Other;
  switch (ERR_GET_REASON(static_cast<unsigned long>(ec.value()))) {
    // The host's view; the connector hears it as the alert the host sends
    // for a binder that does not verify (OpenSSL 3.0 sends
    // illegal_parameter, others decrypt_error).
    case SSL_R_BINDER_DOES_NOT_VERIFY:
    case SSL_R_SSLV3_ALERT_ILLEGAL_PARAMETER:
    case SSL_R_TLSV1_ALERT_DECRYPT_ERROR:
      return HandshakeFailure::WrongKey;
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_UNEXPECTED_RECORD:
      return HandshakeFailure::NotTls;
    default:
      return HandshakeFailure::Other;
  }
}

}  // namespace tarvik::net
