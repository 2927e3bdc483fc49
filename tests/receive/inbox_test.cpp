// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which received messages and user actions are handled.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "receive/inbox.h"
#include "receive/player_table.h"

namespace tarvik {
namespace {

// Messages are one byte each; the log records what ran, in order.
class InboxTest : public ::testing::Test {
 protected:
  void arrive(std::uint8_t m) { waiting.push_back(m); }

  std::deque<std::uint8_t> waiting;
  std::vector<std::string> log;
  std::function<void(std::uint8_t)> during;  // runs inside the handler of a message
  Inbox inbox{
      [this](std::uint32_t& from, std::vector<std::uint8_t>& data) {
        if (waiting.empty()) return false;
        from = 7;
        data.assign(1, waiting.front());
        waiting.pop_front();
        return true;
      },
      [this](std::uint32_t, std::span<const std::uint8_t> data) {
        log.push_back("begin " + std::to_string(data[0]));
        if (during) during(data[0]);
        log.push_back("end " + std::to_string(data[0]));
      }};
};

TEST_F(InboxTest, HandlesEverythingWaitingUnderOneNotification) {
  inbox.start();
  arrive(1);
  arrive(2);
  arrive(3);
  inbox.notify();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "end 1", "begin 2", "end 2", "begin 3", "end 3"}));
  EXPECT_FALSE(inbox.busy());
}

TEST_F(InboxTest, HoldsMessagesUntilStarted) {
  arrive(1);
  inbox.notify();
  EXPECT_TRUE(log.empty());
  inbox.start();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "end 1"}));
}

TEST_F(InboxTest, ANestedEventLoopDoesNotStartTheNextMessageEarly) {
  inbox.start();
  // The handler of message 1 opens a "message box": meanwhile message 2
  // arrives and its notification is delivered by the nested loop.
  during = [this](std::uint8_t m) {
    if (m == 1) {
      arrive(2);
      inbox.notify();
      log.push_back("box closed");
    }
  };
  arrive(1);
  inbox.notify();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "box closed", "end 1", "begin 2", "end 2"}));
}

TEST_F(InboxTest, AUserActionWaitsForTheMessageInProgress) {
  inbox.start();
  during = [this](std::uint8_t m) {
    if (m == 1) inbox.exclusive([this] { log.push_back("click"); });
  };
  arrive(1);
  arrive(2);
  inbox.notify();
  // The click comes right after the message it interrupted.
  EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "end 1", "click", "begin 2", "end 2"}));
}

TEST_F(InboxTest, AMessageWaitsForTheUserActionInProgress) {
  inbox.start();
  inbox.exclusive([this] {
    log.push_back("confirm box open");
    arrive(1);
    inbox.notify();  // delivered by the box's event loop
    EXPECT_TRUE(log.size() == 1);
    log.push_back("confirm box closed");
  });
  EXPECT_EQ(log, (std::vector<std::string>{"confirm box open", "confirm box closed", "begin 1", "end 1"}));
}

TEST_F(InboxTest, ActionsRunNowWhenIdleAndInTheirOrderWhenHeld) {
  inbox.exclusive([this] {
    log.push_back("a");
    inbox.exclusive([this] { log.push_back("c"); });
    log.push_back("b");
  });
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

// A menu command chosen while a message is handled (F1 during a turning
// stone) runs once the handling has returned, outside it: messages that
// arrive while it keeps its own loop going are handled there, not held.
TEST_F(InboxTest, ACommandWaitsForTheHandlingInProgressAndDoesNotHoldMessages) {
  inbox.start();
  during = [this](std::uint8_t m) {
    if (m != 1) return;
    inbox.when_idle([this] {
      log.push_back("command");
      EXPECT_FALSE(inbox.busy());
      arrive(3);
      inbox.notify();  // delivered by the command's own event loop
      log.push_back("command ends");
    });
    EXPECT_EQ(log.back(), "begin 1") << "not run inside the handler";
  };
  arrive(1);
  arrive(2);
  inbox.notify();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "end 1", "begin 2", "end 2", "command", "begin 3", "end 3",
                                           "command ends"}));

  log.clear();
  inbox.when_idle([this] { log.push_back("now"); });
  EXPECT_EQ(log, std::vector<std::string>{"now"}) << "idle: at once";

  // A command chosen during a user action waits for it too.
  log.clear();
  inbox.exclusive([this] {
    log.push_back("leave box open");
    inbox.when_idle([this] { log.push_back("dialog"); });
    log.push_back("leave box closed");
  });
  EXPECT_EQ(log, (std::vector<std::string>{"leave box open", "leave box closed", "dialog"}));
}

// --- the player table ---

TEST(PlayerTable, TakesTheFirstEmptySlotAndRefusesDuplicatesAndOverflow) {
  PlayerTable t;
  EXPECT_TRUE(t.add(10, "a"));
  EXPECT_TRUE(t.add(11, "b"));
  EXPECT_FALSE(t.add(10, "again"));
  EXPECT_EQ(t.find(10)->name, "a");
  ASSERT_TRUE(t.remove(10));
  EXPECT_FALSE(t.remove(10));
  EXPECT_TRUE(t.add(12, "c"));
  EXPECT_EQ(t.slot(0)->dpid, 12u);  // the freed first slot
  for (std::uint32_t id = 100; t.size() < kPlayerSlots; ++id) ASSERT_TRUE(t.add(id, ""));
  EXPECT_FALSE(t.add(999, ""));
  EXPECT_EQ(t.size(), kPlayerSlots);
  EXPECT_EQ(t.find(999), nullptr);
}

}  // namespace
}  // namespace tarvik
