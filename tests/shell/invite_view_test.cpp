// SPDX-License-Identifier: GPL-3.0-or-later
// The invite link a host's address dialog offers, and when it offers none;
// the channel a second start hands its link to the running copy through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalSocket>
#include <filesystem>

#include "shell/invite_channel.h"
#include "shell/invite_view.h"
#include "support/qt_app.h"

namespace tarvik {
namespace {

// A hosting lounge with a fixed instance and port, reachable three ways: a mapped outside address,
// a LAN address and a relayed address. The key is only pointed to, so the caller keeps it alive.
HostedLounge hosting_with(const invite::LoungeSecret* key) {
  HostedLounge h;
  h.hosting = true;
  h.key = key;
  h.instance = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  h.port = 27830;
  h.reach = {{portmap::Reachable::Kind::Outside, portmap::Ipv4{203, 0, 113, 5}, 40001},
             {portmap::Reachable::Kind::Lan, portmap::Ipv4{192, 168, 1, 20}, 27830},
             {portmap::Reachable::Kind::Relayed, portmap::Ipv4{61, 10, 0, 100}, 50123}};
  return h;
}

TEST(InviteView, AHostsLinkHoldsItsWaysInAndTheLoungesKey) {
  const auto key = invite::LoungeSecret::generate();
  ASSERT_TRUE(key);
  HostedLounge h = hosting_with(&*key);
  // With the LAN address on this machine, loopback on the lounge port is expected as an extra
  // first way in.
  h.lan_is_this_machine = true;
  const InviteView v = invite_view(h);
  const auto read = invite::read_link(v.link);
  ASSERT_TRUE(read.link) << v.link;
  EXPECT_EQ(read.link->instance, h.instance);
  ASSERT_TRUE(read.link->key);
  EXPECT_EQ(*read.link->key, *key);
  // Expected order: loopback, outside, LAN. The relayed address is dropped because this lounge has
  // no relay set.
  const std::vector<invite::WayIn> ways = {
      {invite::WayIn::Kind::Lan, invite::Ipv4Bytes{127, 0, 0, 1}, 27830},
      {invite::WayIn::Kind::Outside, invite::Ipv4Bytes{203, 0, 113, 5}, 40001},
      {invite::WayIn::Kind::Lan, invite::Ipv4Bytes{192, 168, 1, 20}, 27830},
  };
  EXPECT_EQ(read.link->ways, ways) << "a relayed address lets in only the relay's own: no way in for a guest";
  // The note must carry its warning text whenever a link is given.
  EXPECT_NE(v.note.find("誰でも"), std::string::npos) << "the warning goes with the link";

  // A public lounge's link carries no key.
  const auto open = invite::read_link(invite_view(hosting_with(nullptr)).link);
  ASSERT_TRUE(open.link);
  EXPECT_FALSE(open.link->key);
}

TEST(InviteView, TheRelayGoesIntoTheLinkWithTheAddressOnIt) {
  const auto key = invite::LoungeSecret::generate();
  invite::RelayWayIn relay;
  relay.host = "61.10.0.100";
  relay.port = 3478;
  relay.expires_at = 1'800'086'400;
  relay.password = "uQ7sL7b6k9gB7m0KtIm6gVp5d8J=";
  HostedLounge h = hosting_with(&*key);
  h.relay = relay;
  const auto read = invite::read_link(invite_view(h).link);
  ASSERT_TRUE(read.link);
  ASSERT_TRUE(read.link->relay);
  EXPECT_EQ(*read.link->relay, relay);
  // Without lan_is_this_machine there is no loopback entry, so the three ways are outside, LAN
  // and, last, the relayed address.
  ASSERT_EQ(read.link->ways.size(), 3u);
  EXPECT_EQ(read.link->ways.back(),
            (invite::WayIn{invite::WayIn::Kind::Relayed, invite::Ipv4Bytes{61, 10, 0, 100}, 50123}));

  // A relay without an address on it yet is of no use to a guest: left out.
  h.reach.pop_back();
  const auto without_address = invite::read_link(invite_view(h).link);
  ASSERT_TRUE(without_address.link);
  EXPECT_FALSE(without_address.link->relay);
}

TEST(InviteView, NoLinkWhereItCannotTakeAnybodyInAndTheNoteSaysWhy) {
  const auto key = invite::LoungeSecret::generate();
  // Four reasons for no link: not hosting, a typed password, only a relayed address with no relay
  // set, and an all-zero instance. The last two share one note.
  HostedLounge member = hosting_with(&*key);
  member.hosting = false;
  HostedLounge typed = hosting_with(nullptr);
  typed.password_typed = true;
  HostedLounge nowhere = hosting_with(&*key);
  nowhere.reach = {{portmap::Reachable::Kind::Relayed, portmap::Ipv4{61, 10, 0, 100}, 50123}};
  HostedLounge no_session = hosting_with(&*key);
  no_session.instance = {};
  const struct {
    const char* what;
    // A reference to the lounges above, which outlive the loop.
    const HostedLounge& lounge;
    const char* note;
  } cases[] = {
      {"a member", member, "招待リンクはこの待合室のホストだけが作れます。"},
      {"a typed password", typed, "パスワードを入力した待合室では、パスワードを守るため招待リンクを作りません。"},
      {"a relayed address alone", nowhere, "接続先のアドレスがまだありません。"},
      {"no session", no_session, "接続先のアドレスがまだありません。"},
  };
  for (const auto& c : cases) {
    const InviteView v = invite_view(c.lounge);
    EXPECT_TRUE(v.link.empty()) << c.what << ": " << v.link;
    EXPECT_EQ(v.note, c.note) << c.what;
  }
}

class Channel : public ::testing::Test {
 protected:
  // Points XDG_RUNTIME_DIR at a folder named after this process so the channel's socket lands
  // there; TearDown removes it again.
  void SetUp() override {
    testing::qt_app();
    dir_ = std::filesystem::temp_directory_path() / ("tarvik-invites-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir_.string()));
  }
  void TearDown() override {
    qunsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(dir_);
  }
  // Runs the event loop until the count of links heard is reached or the time is out.
  void hear(const std::vector<QString>& heard, std::size_t count, int ms = 3000) {
    // Returns quietly when the time runs out; the caller's expectations tell whether enough
    // arrived.
    QElapsedTimer t;
    t.start();
    while (heard.size() < count && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  std::filesystem::path dir_;
};

TEST_F(Channel, TheRunningCopyHearsEachLinkWhole) {
  InviteChannel channel("Probe");
  std::vector<QString> heard;
  ASSERT_TRUE(channel.listen([&heard](const QString& link) { heard.push_back(link); }));
  // Each send must report that it was taken, and both links must arrive whole and in order.
  EXPECT_TRUE(InviteChannel::send("Probe", "tarvik:AQ-first", std::chrono::seconds(2)));
  EXPECT_TRUE(InviteChannel::send("Probe", "tarvik:AQ-second", std::chrono::seconds(2)));
  hear(heard, 2);
  EXPECT_EQ(heard, (std::vector<QString>{"tarvik:AQ-first", "tarvik:AQ-second"}));
}

TEST_F(Channel, NothingButALineAsLongAsALinkIsHeard) {
  InviteChannel channel("Probe");
  std::vector<QString> heard;
  ASSERT_TRUE(channel.listen([&heard](const QString& link) { heard.push_back(link); }));
  // The sender refuses what no link is.
  EXPECT_FALSE(InviteChannel::send("Probe", "tarvik:" + std::string(invite::kMaxLinkChars, 'A'), std::chrono::seconds(1)));
  EXPECT_FALSE(InviteChannel::send("Probe", "tarvik:A\ntarvik:B", std::chrono::seconds(1)));
  // A writer of its own: an endless line, and a line never ended.
  for (const QByteArray& bytes : {QByteArray(4 * invite::kMaxLinkChars, 'A') + "\n", QByteArray("tarvik:AQ")}) {
    QLocalSocket raw;
    raw.connectToServer(QString::fromStdString(InviteChannel::socket_path("Probe")));
    ASSERT_TRUE(raw.waitForConnected(1000));
    raw.write(bytes);
    raw.waitForBytesWritten(1000);
    raw.disconnectFromServer();
  }
  hear(heard, 1, 3000);
  EXPECT_TRUE(heard.empty());
  // Still listening for the next good one.
  EXPECT_TRUE(InviteChannel::send("Probe", "tarvik:AQ-after", std::chrono::seconds(2)));
  hear(heard, 1);
  EXPECT_EQ(heard, std::vector<QString>{"tarvik:AQ-after"});
}

TEST_F(Channel, NobodyListeningMeansTheLinkWasNotTaken) {
  // With no listener, send must give up within the 300 ms and report false.
  EXPECT_FALSE(InviteChannel::send("Probe", "tarvik:AQ", std::chrono::milliseconds(300)));
}

}  // namespace
}  // namespace tarvik
