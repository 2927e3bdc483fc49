// SPDX-License-Identifier: GPL-3.0-or-later
#include "relay/relay_setting.h"

#include <cstdlib>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "wire/host_port.h"

namespace tarvik::relay {

namespace {

// Value of one hexadecimal digit in either case, or -1 for any other character, which
// percent_decoded turns into a failure of the whole value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes %XX escapes; every other character passes through as it stands. A '%' with fewer than two
// characters after it, or with a non-hex digit, makes the whole value unreadable: "a%2" and "a%zz"
// give nullopt, while "a%26b" gives "a&b".
std::optional<std::string> percent_decoded(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    if (in.size() - i < 3) return std::nullopt;
    int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    // Skips the two digits just read; the loop's ++i then steps past them.
    i += 2;
  }
  return out;
}

// Escapes as upper-case %XX every byte up to and including space, every byte from 0x7F up, and % &
// = #, so that the query splits back into the same pairs: "a b&c" becomes "a%20b%26c".
std::string percent_encoded(std::string_view in) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : in) {
    if (c > ' ' && c < 0x7F && c != '%' && c != '&' && c != '=' && c != '#') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// A decoded value must be non-empty, at most kMaxCredentialBytes long and free of NUL bytes, which
// a %00 could otherwise put there.
bool acceptable(const std::string& value) {
  return !value.empty() && value.size() <= kMaxCredentialBytes && value.find('\0') == std::string::npos;
}

}  // namespace

// Both destructors overwrite the secret member before the string's storage is released.
Credentials::~Credentials() { wipe_secret(password); }
RelaySetting::~RelaySetting() { wipe_secret(secret); }

void wipe_secret(std::string& secret) {
  // All the buffer ever held: a short string keeps its bytes in the object
  // itself, beyond its size, after it was moved from.
  secret.resize(secret.capacity());
  // Cleanses the full capacity, not only the old size, then clears it to an empty string.
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

std::optional<RelaySetting> parse_relay_uri(std::string_view text) {
  constexpr std::string_view kScheme = "turn:";
  if (text.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  text.remove_prefix(kScheme.size());
  const auto question = text.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  auto server = net::parse_host_port(text.substr(0, question), kDefaultRelayPort);
  // A port of 0 and an empty host are both refused.
  if (!server || server->host.empty() || server->port == 0) return std::nullopt;
  RelaySetting s;
  s.host = server->host;
  s.port = server->port;
  std::string_view query = text.substr(question + 1);
  bool user = false, pass = false, secret = false;
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // A trailing '&' leaves nothing behind and ends the loop; an empty pair in the middle, as in
    // "a=1&&b=2", has no '=' and fails.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto value = percent_decoded(pair.substr(eq + 1));
    if (!value || !acceptable(*value)) return std::nullopt;
    const std::string_view key = pair.substr(0, eq);
    // Each key may appear once: an unknown key or a repeated one rejects the whole text.
    bool* seen = key == "user" ? &user : key == "pass" ? &pass : key == "secret" ? &secret : nullptr;
    if (!seen || *seen) return std::nullopt;
    *seen = true;
    // seen is non-null here, so a key that is neither user nor pass must be secret.
    std::string& slot = key == "user" ? s.long_term.user : key == "pass" ? s.long_term.password : s.secret;
    slot = std::move(*value);
    // Clears whatever the moved-from decoded value still holds.
    wipe_secret(*value);
  }
  // secret excludes both user and pass, and without it both are required: "?user=a" alone, or
  // "?secret=s&user=a", gives nullopt.
  if (secret ? (user || pass) : !(user && pass)) return std::nullopt;
  return s;
}

std::string relay_uri(const RelaySetting& s) {
  // A colon in the host is taken as IPv6 and bracketed, so that parse_relay_uri does not read its
  // colons as the port separator.
  const bool v6 = s.host.find(':') != std::string::npos;
  std::string out = "turn:" + (v6 ? "[" + s.host + "]" : s.host) + ":" + std::to_string(s.port) + "?";
  if (s.uses_secret())
    out += "secret=" + percent_encoded(s.secret);
  else
    out += "user=" + percent_encoded(s.long_term.user) + "&pass=" + percent_encoded(s.long_term.password);
  return out;
}

std::optional<RelaySetting> relay_from_environment() {
  const char* value = std::getenv("TARVIK_RELAY");
  // An empty value counts as unset; a malformed one also gives nullopt, through parse_relay_uri.
  if (!value || !*value) return std::nullopt;
  return parse_relay_uri(value);
}

Credentials time_limited_credentials(std::string_view secret, std::int64_t unix_now, std::chrono::seconds valid_for) {
  Credentials c;
  // The user name is the expiry in Unix seconds followed by ":tarvik": unix_now 1000 with
  // valid_for 3600s gives "4600:tarvik".
  c.user = std::to_string(unix_now + valid_for.count()) + ":tarvik";
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  // When HMAC fails, empty credentials come back.
  if (!HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
            reinterpret_cast<const unsigned char*>(c.user.data()), c.user.size(), mac, &mac_size))
    return {};
  // Room for the base64 of mac_size bytes plus EVP_EncodeBlock's closing NUL. A 20-byte SHA-1 tag
  // needs 4*7+1 = 29; the returned length of 28 then trims the NUL.
  std::string encoded(4 * ((mac_size + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), mac, static_cast<int>(mac_size));
  OPENSSL_cleanse(mac, sizeof mac);
  encoded.resize(static_cast<std::size_t>(n));
  c.password = std::move(encoded);
  return c;
}

std::optional<std::int64_t> time_limited_expiry(std::string_view user) {
  constexpr std::string_view suffix = ":tarvik";
  // Accepts 1 to 12 digits before ":tarvik", few enough that the number fits in int64.
  // "4600:tarvik" gives 4600, while ":tarvik" and "46a0:tarvik" give nullopt.
  if (user.size() <= suffix.size() || user.size() > suffix.size() + 12 || !user.ends_with(suffix)) return std::nullopt;
  std::int64_t expiry = 0;
  for (char c : user.substr(0, user.size() - suffix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    expiry = expiry * 10 + (c - '0');
  }
  return expiry;
}

Credentials credentials_for(const RelaySetting& s, std::int64_t unix_now, std::chrono::seconds valid_for) {
  // Time-limited credentials are made anew on each call, so their expiry moves with unix_now.
  if (s.uses_secret()) return time_limited_credentials(s.secret, unix_now, valid_for);
  return s.long_term;
}

IntegrityKey long_term_key(std::string_view user, std::string_view realm, std::string_view password) {
  std::string text;
  text.reserve(user.size() + realm.size() + password.size() + 2);
  text.append(user).append(":").append(realm).append(":").append(password);
  IntegrityKey key{};
  unsigned int size = 0;
  // When the digest fails or its size is not 16, key is reset rather than keeping partial output.
  if (EVP_Digest(text.data(), text.size(), key.data(), &size, EVP_md5(), nullptr) != 1 || size != key.size()) key = {};
  // The joined text holds the password, so it is overwritten before it goes.
  wipe_secret(text);
  return key;
}

}  // namespace tarvik::relay
