// SPDX-License-Identifier: GPL-3.0-or-later
// The relay setting's written form, the two kinds of credentials and the
// key that signs requests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "relay/relay_setting.h"

using namespace tarvik::relay;

TEST(RelaySetting, WrittenForms) {
  struct Case {
    const char* text;
    bool ok;
    const char* host = "";
    std::uint16_t port = 0;
    const char* user = "";
    const char* pass = "";
    const char* secret = "";
  };
  const Case cases[] = {
      {"turn:relay.example:3478?user=alice&pass=pw", true, "relay.example", 3478, "alice", "pw"},
      {"turn:61.10.0.100?secret=north-wind", true, "61.10.0.100", kDefaultRelayPort, "", "", "north-wind"},
      {"turn:[2001:db8::1]:5349?user=a&pass=b", true, "2001:db8::1", 5349, "a", "b"},
      {"turn:h:1?pass=p%26q%3D%25&user=u%20v", true, "h", 1, "u v", "p&q=%"},
      {"turn:h:1?user=alice", false},               // a user with no password
      {"turn:h:1?pass=pw", false},                  // a password with no user
      {"turn:h:1?user=a&pass=b&secret=c", false},   // both kinds
      {"turn:h:1?secret=", false},                  // empty
      {"turn:h:1?user=a&pass=b&user=c", false},     // said twice
      {"turn:h:1?user=a&pass=b&realm=x", false},    // unknown key
      {"turn:h:1?user=a&pass=%2", false},           // cut escape
      {"turn:h:1?user=a&pass=%zz", false},          // not hex
      {"turn:h:1?user=a&pass=%00", false},          // a zero byte
      {"turn:h:99999?user=a&pass=b", false},        // no port
      {"turn::1?user=a&pass=b", false},             // no host
      {"turn:h:1", false},                          // no credentials at all
      {"stun:h:1?user=a&pass=b", false},            // another scheme
      {"h:1?user=a&pass=b", false},
  };
  for (const auto& c : cases) {
    auto s = parse_relay_uri(c.text);
    ASSERT_EQ(s.has_value(), c.ok) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->host, c.host) << c.text;
    EXPECT_EQ(s->port, c.port) << c.text;
    EXPECT_EQ(s->long_term.user, c.user) << c.text;
    EXPECT_EQ(s->long_term.password, c.pass) << c.text;
    EXPECT_EQ(s->secret, c.secret) << c.text;
  }
  const std::string overlong = "turn:h?secret=" + std::string(kMaxCredentialBytes + 1, 'x');
  EXPECT_FALSE(parse_relay_uri(overlong));
}

TEST(RelaySetting, WrittenFormReadsBackAsItself) {
  RelaySetting a;
  a.host = "2001:db8::1";
  a.port = 3479;
  a.long_term = {"user name", "p&ss=w%rd#1"};
  RelaySetting b;
  b.host = "relay.example";
  b.secret = "s3cr&t";
  for (const auto& s : {a, b}) {
    auto again = parse_relay_uri(relay_uri(s));
    ASSERT_TRUE(again) << relay_uri(s);
    EXPECT_EQ(*again, s);
  }
}

TEST(RelaySetting, EnvironmentOverride) {
  ::setenv("TARVIK_RELAY", "turn:127.0.0.1:3478?user=u&pass=p", 1);
  auto s = relay_from_environment();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->host, "127.0.0.1");
  ::setenv("TARVIK_RELAY", "garbage", 1);
  EXPECT_FALSE(relay_from_environment());
  ::unsetenv("TARVIK_RELAY");
  EXPECT_FALSE(relay_from_environment());
}

TEST(RelayCredentials, TimeLimitedFromTheSharedSecret) {
  // The user name says when they lapse; the password is the user name's
  // HMAC-SHA1 under the secret, in base64 (worked out with another
  // implementation).
  auto c = time_limited_credentials("north-wind", 1700000000, std::chrono::seconds(86400));
  EXPECT_EQ(c.user, "1700086400:tarvik");
  EXPECT_EQ(c.password, "lTFhPbeJIKecc48efhXG5aWc2Mo=");

  RelaySetting with_secret;
  with_secret.host = "h";
  with_secret.secret = "north-wind";
  EXPECT_EQ(credentials_for(with_secret, 1700000000, std::chrono::seconds(86400)), c);
  RelaySetting long_term;
  long_term.host = "h";
  long_term.long_term = {"alice", "pw"};
  EXPECT_EQ(credentials_for(long_term, 1700000000, std::chrono::seconds(86400)), long_term.long_term);
}

TEST(RelayCredentials, LongTermKeyIsTheDigestOfUserRealmAndPassword) {
  const IntegrityKey expected = {0xde, 0x1e, 0x78, 0xb7, 0x20, 0x4c, 0x19, 0x5b,
                                 0x51, 0xfb, 0xe9, 0x98, 0x67, 0x12, 0x0a, 0x23};
  EXPECT_EQ(long_term_key("alice", "tarvik.test", "pass word"), expected);
  EXPECT_NE(long_term_key("alice", "tarvik.test", "pass words"), expected);
}
