// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>

#include "record/sjis.h"
#include "support/temp_dir.h"

namespace tarvik::settings {
namespace {

using tarvik::testing::read_bytes;
using tarvik::testing::TempCwd;
using tarvik::testing::write_bytes;

// Converts a UTF-8 literal to the Shift JIS bytes that the settings files hold, so expected values
// can be written readably here.
std::string sj(const char* utf8) { return sjis::from_utf8(utf8); }

Links defaults() {
  Links l;
  l.title = {sj("Ｌｕｍｏ掲示板"), "No_Link", "No_Link", "No_Link", "No_Link"};
  l.address = {"http://lumo.example.com/bbs/", "http://", "http://", "http://", "http://"};
  return l;
}

// Files in the current directory: hidden temporaries must not stay behind.
int files_here() {
  // Counts every entry, directories included, so a leftover temporary from a save shows up as one
  // more than expected.
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(".")) ++n;
  return n;
}

// load_name returns the first blank-delimited word, clipped to at most 14 bytes without splitting
// a double-byte character, or nothing when there is no word. Twenty letters give the first 14. Ten
// kanji at 2 bytes each give 7 of them, 14 bytes. Thirteen letters then a kanji give only the 13
// letters, because the kanji would need bytes 14 and 15.
TEST(NameFile, FirstWordClippedTo14Bytes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"one word", "Taro\r\n", "Taro"},
      {"two words", "Taro Jiro\r\n", "Taro"},
      {"leading blanks and lines", "\r\n  \tHanako\r\n", "Hanako"},
      {"no line end", "Ken", "Ken"},
      {"20 single-byte", "ABCDEFGHIJKLMNOPQRST\r\n", "ABCDEFGHIJKLMN"},
      {"seven kanji fit", sj("一二三四五六七八九十") + "\r\n", sj("一二三四五六七")},
      // 13 single bytes then a kanji: the kanji would be cut in half.
      {"no half character", "ABCDEFGHIJKLM" + sj("漢字") + "\r\n", "ABCDEFGHIJKLM"},
      {"empty file", "", std::nullopt},
      {"only blanks", " \r\n\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh working directory per case keeps one case's file from being read by the next.
    TempCwd cwd("name");
    write_bytes(kNameFile, c.bytes);
    EXPECT_EQ(load_name(kNameFile), c.name);
  }
}

TEST(NameFile, MissingFileGivesNothing) {
  TempCwd cwd("name");
  EXPECT_EQ(load_name(kNameFile), std::nullopt);
}

// save_name clips the same way load_name does. The three kana take 6 bytes, which leaves room for
// 8 of the 10 letters, and the line ends with CR LF. The count of 1 shows that the save left no
// temporary beside the file.
TEST(NameFile, SavedAsCp932WithCrLf) {
  TempCwd cwd("name");
  ASSERT_TRUE(save_name(kNameFile, sj("たろう") + "ABCDEFGHIJ"));
  // 6 bytes of kana then 8 of the letters: 14 in all.
  EXPECT_EQ(read_bytes(kNameFile), sj("たろう") + "ABCDEFGH\r\n");
  EXPECT_EQ(load_name(kNameFile), sj("たろう") + "ABCDEFGH");
  EXPECT_EQ(files_here(), 1);
}

// Lines alternate title and address. Two pairs fill slots 0 and 1, and slots 2 to 4 keep whatever
// the caller passed in, which is why the Links starts from the defaults.
TEST(LinkFile, ShortFileKeepsTheDefaultsItDoesNotReach) {
  TempCwd cwd("link");
  write_bytes(kLinkFile, sj("日記") + "\r\nhttp://a.example/\r\nB\r\nhttp://b.example/\r\n");
  Links links = defaults();
  ASSERT_TRUE(load_links(kLinkFile, links));
  EXPECT_EQ(links.title[0], sj("日記"));
  EXPECT_EQ(links.address[0], "http://a.example/");
  EXPECT_EQ(links.title[1], "B");
  EXPECT_EQ(links.address[1], "http://b.example/");
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(links.title[i], "No_Link");
    EXPECT_EQ(links.address[i], "http://");
  }
}

// A trailing title with no address line still replaces title 1, while address 1 keeps its default.
TEST(LinkFile, TitleWithoutItsAddressStillCounts) {
  TempCwd cwd("link");
  write_bytes(kLinkFile, "A\nhttp://a.example/\nB");  // LF only, last line unended
  Links links = defaults();
  ASSERT_TRUE(load_links(kLinkFile, links));
  EXPECT_EQ(links.title[0], "A");
  EXPECT_EQ(links.title[1], "B");
  EXPECT_EQ(links.address[1], "http://");
}

TEST(LinkFile, MissingFileLeavesTheLinksAlone) {
  TempCwd cwd("link");
  Links links = defaults();
  // With no file, load_links reports false and must leave the Links it was given unchanged.
  EXPECT_FALSE(load_links(kLinkFile, links));
  EXPECT_EQ(links.title, defaults().title);
  EXPECT_EQ(links.address, defaults().address);
}

// An inner blank, an empty title and an empty address must each come back in their own slots. Five
// pairs written as ten lines give exactly ten CR and ten LF, so no value may add a line or drop
// one.
TEST(LinkFile, BlankAndEmptyTitlesComeBackInTheirPlaces) {
  TempCwd cwd("link");
  Links saved = defaults();
  saved.title[1] = sj("私の ページ");
  saved.address[1] = "http://x.example/a b";
  saved.title[2] = "";
  saved.address[2] = "http://y.example/";
  saved.title[3] = "Four";
  saved.address[3] = "";
  ASSERT_TRUE(save_links(kLinkFile, saved));
  // Starting from a default-constructed Links means every slot that matches must have been read
  // from the file.
  Links loaded;
  ASSERT_TRUE(load_links(kLinkFile, loaded));
  EXPECT_EQ(loaded.title, saved.title);
  EXPECT_EQ(loaded.address, saved.address);
  const std::string bytes = read_bytes(kLinkFile);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 10);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 10);
}

// A CR LF inside a title is written so that it cannot split the line. It reads back as two blanks,
// "two  lines", and address 0 and slot 4 stay in place instead of moving down by one line.
TEST(LinkFile, LineBreakInsideAValueDoesNotShiftTheOthers) {
  TempCwd cwd("link");
  Links saved = defaults();
  saved.title[0] = "two\r\nlines";
  ASSERT_TRUE(save_links(kLinkFile, saved));
  Links loaded;
  ASSERT_TRUE(load_links(kLinkFile, loaded));
  EXPECT_EQ(loaded.title[0], "two  lines");
  EXPECT_EQ(loaded.address[0], saved.address[0]);
  EXPECT_EQ(loaded.title[4], "No_Link");
}

// A write that fails halfway, as on a full disk: the file size limit makes
// write() fail with EFBIG instead of a signal.
class FullDisk {
 public:
  // SIGXFSZ is ignored first, so going past the limit makes the write fail instead of ending the
  // test process. Then only the soft file size limit is lowered to the given bytes.
  explicit FullDisk(rlim_t bytes) {
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit tight = old_;
    tight.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &tight);
  }
  // Puts back the saved limit and handler, so tests that run later write normally.
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }

 private:
  // The limits as they were before the constructor changed them, for the destructor to restore.
  rlimit old_{};
  void (*old_signal_)(int);
};

// The file holds the host, the port and a kind line. The kind is "user" followed by the name, or
// "secret" with nothing after it. The mode check requires no group or other permission bits.
// Saving nullopt deletes the file, and deleting a file that is already gone still counts as
// success.
TEST(RelayFile, KeepsTheServerAndHowToSignInButNoPassword) {
  TempCwd cwd("relay");
  EXPECT_FALSE(load_relay_server(kRelayFile)) << "no file, no relay";

  // The expected bytes show that false pairs with the "user" kind and true with the "secret" kind.
  const RelayServer with_user{"relay.example.org", 3478, false, "alice"};
  ASSERT_TRUE(save_relay_server(kRelayFile, with_user));
  EXPECT_EQ(read_bytes(kRelayFile), "relay.example.org\r\n3478\r\nuser\r\nalice\r\n");
  EXPECT_EQ(load_relay_server(kRelayFile), with_user);
  // Nobody else may read even where the server is and who signs in there.
  const auto mode = std::filesystem::status(kRelayFile).permissions();
  EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);

  // An IPv6 literal host is stored exactly as written, with no brackets added.
  const RelayServer with_secret{"2001:db8::7", 5349, true, ""};
  ASSERT_TRUE(save_relay_server(kRelayFile, with_secret));
  EXPECT_EQ(read_bytes(kRelayFile), "2001:db8::7\r\n5349\r\nsecret\r\n");
  EXPECT_EQ(load_relay_server(kRelayFile), with_secret);

  ASSERT_TRUE(save_relay_server(kRelayFile, std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(kRelayFile));
  EXPECT_TRUE(save_relay_server(kRelayFile, std::nullopt)) << "nothing to remove is no failure";
  EXPECT_EQ(files_here(), 0);
}

// Each malformed file must load as no relay. The port must be plain decimal from 1 to 65535, so
// "003478" fails even though its value is in range. A name must be present, ASCII only, and at
// most kMaxRelayField bytes.
TEST(RelayFile, AnythingElseIsNoRelayAndIsNeverWritten) {
  TempCwd cwd("relay");
  const std::vector<std::pair<const char*, std::string>> files = {
      {"empty", ""},
      {"no kind", "relay.example.org\r\n3478\r\n"},
      {"unknown kind", "relay.example.org\r\n3478\r\npassword\r\nhunter2\r\n"},
      {"user without a name", "relay.example.org\r\n3478\r\nuser\r\n"},
      {"user with an empty name", "relay.example.org\r\n3478\r\nuser\r\n\r\n"},
      {"secret with a line more", "relay.example.org\r\n3478\r\nsecret\r\nhunter2\r\n"},
      {"empty host", "\r\n3478\r\nsecret\r\n"},
      {"blank in the host", "relay example\r\n3478\r\nsecret\r\n"},
      {"port 0", "relay.example.org\r\n0\r\nsecret\r\n"},
      {"port above 65535", "relay.example.org\r\n65536\r\nsecret\r\n"},
      {"port with a sign", "relay.example.org\r\n+3478\r\nsecret\r\n"},
      {"port of six digits", "relay.example.org\r\n003478\r\nsecret\r\n"},
      {"byte above ASCII in the name", "relay.example.org\r\n3478\r\nuser\r\n\x83\x65\r\n"},
      {"overlong name", "relay.example.org\r\n3478\r\nuser\r\n" + std::string(kMaxRelayField + 1, 'a') + "\r\n"},
  };
  for (const auto& [what, bytes] : files) {
    write_bytes(kRelayFile, bytes);
    EXPECT_FALSE(load_relay_server(kRelayFile)) << what;
  }
  // Lines ended by LF alone still read.
  write_bytes(kRelayFile, "relay.example.org\n3478\nsecret\n");
  EXPECT_TRUE(load_relay_server(kRelayFile));

  // save_relay_server refuses an empty host, port 0, a blank in the host, the user kind without a
  // name, the secret kind with a name, and a name holding a line break.
  const std::vector<RelayServer> unwritable = {
      {"", 3478, true, ""},
      {"relay.example.org", 0, true, ""},
      {"relay example", 3478, true, ""},
      {"relay.example.org", 3478, false, ""},
      {"relay.example.org", 3478, true, "alice"},
      {"relay.example.org", 3478, false, "line\nbreak"},
  };
  // Any write at all would change these bytes, so each refusal below must leave them exactly as
  // they are.
  write_bytes(kRelayFile, "kept\r\n");
  for (const auto& r : unwritable) {
    EXPECT_FALSE(save_relay_server(kRelayFile, r)) << r.host << " " << r.user;
    EXPECT_EQ(read_bytes(kRelayFile), "kept\r\n");
  }
}

// Both saves must fail partway through, yet the old bytes stay and no temporary remains. So a save
// writes elsewhere first and replaces the target only after the write succeeds.
TEST(SafeSave, FailedWriteLeavesTheOldFileAsItWas) {
  TempCwd cwd("save");
  Links old_links = defaults();
  ASSERT_TRUE(save_links(kLinkFile, old_links));
  ASSERT_TRUE(save_name(kNameFile, "Taro"));
  const std::string old_link_bytes = read_bytes(kLinkFile);
  Links new_links = defaults();
  new_links.title[4] = "A much longer title than the disk has room for";
  {
    // An 8-byte limit is too small for both writes. The name alone needs 16 bytes: 14 clipped
    // bytes plus CR LF. The block ends the limit before the checks read the files back.
    FullDisk full(8);
    EXPECT_FALSE(save_links(kLinkFile, new_links));
    EXPECT_FALSE(save_name(kNameFile, "Hanako-san-desu"));
  }
  EXPECT_EQ(read_bytes(kLinkFile), old_link_bytes);
  EXPECT_EQ(read_bytes(kNameFile), "Taro\r\n");
  EXPECT_EQ(files_here(), 2) << "no temporary file left behind";
}

// A directory at the target path cannot be replaced. The save fails, the directory stays, and it
// remains the only entry.
TEST(SafeSave, UnreplaceableTargetFailsAndLeavesNoTemporary) {
  TempCwd cwd("save");
  std::filesystem::create_directory(kLinkFile);  // something that is no file is in the way
  EXPECT_FALSE(save_links(kLinkFile, defaults()));
  EXPECT_TRUE(std::filesystem::is_directory(kLinkFile));
  EXPECT_EQ(files_here(), 1);
}

TEST(SafeSave, MissingDirectoryFails) {
  TempCwd cwd("save");
  // replace_file reports failure when the target's directory does not exist.
  EXPECT_FALSE(replace_file("no-such-dir/name.det", "x\r\n"));
}

}  // namespace
}  // namespace tarvik::settings
