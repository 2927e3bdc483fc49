// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which received messages and user actions are handled, and
// how they wait for what the timeline has under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "receive/inbox.h"
#include "receive/player_table.h"
#include "record/timeline.h"
#include "support/fake_window.h"

namespace tarvik {
namespace {

// Messages are one byte each; the log records what ran, in order.
class InboxTest : public ::testing::Test {
 protected:
  void arrive(std::uint8_t m) { waiting.push_back(m); }
  void frames() { window.run_frames(timeline); }

  testing::FakeWindow window;
  Timeline timeline{window};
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
      },
      timeline};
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

// The handler of message 1 starts an animation: message 2, whose
// notification comes between its frames, waits for the last frame.
TEST_F(InboxTest, AMessageWaitsForTheFramesOfTheOneBefore) {
  inbox.start();
  during = [this](std::uint8_t m) {
    if (m != 1) return;
    timeline.frame([this] { log.push_back("frame 1"); });
    timeline.frame([this] { log.push_back("frame 2"); });
  };
  window.on_process_events = [this] {
    if (!waiting.empty() || log.size() > 3) return;
    arrive(2);
    inbox.notify();
  };
  arrive(1);
  inbox.notify();
  EXPECT_TRUE(inbox.busy()) << "the frames are still to run";
  frames();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "end 1", "frame 1", "frame 2", "begin 2", "end 2"}));
  EXPECT_FALSE(inbox.busy());
}

TEST_F(InboxTest, AUserActionWaitsForTheMessageInProgress) {
  inbox.start();
  during = [this](std::uint8_t m) {
    if (m == 1) inbox.run_action([this] { log.push_back("click"); });
  };
  arrive(1);
  arrive(2);
  inbox.notify();
  // The click comes right after the message it interrupted.
  EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "end 1", "click", "begin 2", "end 2"}));
}

// A user action asks the player (a box on the timeline): a message that
// arrives meanwhile waits for the answer and what it does.
TEST_F(InboxTest, AMessageWaitsForTheAnswerOfABoxInProgress) {
  window.hold_answers = true;
  inbox.start();
  inbox.run_action([this] {
    log.push_back("confirm box open");
    timeline.ask("確認", "テスト", MsgIcon::Question, MsgButtons::OkCancel,
                 [this](MsgAnswer) { log.push_back("confirm box closed"); });
  });
  arrive(1);
  inbox.notify();
  EXPECT_EQ(log, std::vector<std::string>{"confirm box open"});
  EXPECT_TRUE(inbox.busy());
  window.answer(MsgAnswer::Ok);
  EXPECT_EQ(log, (std::vector<std::string>{"confirm box open", "confirm box closed", "begin 1", "end 1"}));
}

TEST_F(InboxTest, ActionsRunNowWhenIdleAndInTheirOrderWhenHeld) {
  inbox.run_action([this] {
    log.push_back("a");
    inbox.run_action([this] { log.push_back("c"); });
    log.push_back("b");
  });
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

// An action that arrives during the frames a message started (a display
// switch during a turning stone) runs after the last frame, before the next
// message, and holds nothing once it has run.
TEST_F(InboxTest, AnActionDuringFramesRunsAfterThemAndBeforeTheNextMessage) {
  inbox.start();
  during = [this](std::uint8_t m) {
    if (m == 1) timeline.frame([this] { log.push_back("frame"); });
  };
  arrive(1);
  inbox.notify();
  inbox.run_action([this] { log.push_back("switch"); });
  arrive(2);
  inbox.notify();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "end 1"}));
  frames();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "end 1", "frame", "switch", "begin 2", "end 2"}));
  arrive(3);
  inbox.notify();
  EXPECT_EQ(log.back(), "end 3") << "idle: at once";
}

// Every way a message's handler can keep the timeline busy (frames, a box
// asked at once, from a step, from a frame or from another box's answer),
// with the box answered at once inside the call (as the headless soak player
// and the fake window do) or later (as a player at the window does): once
// what the first message started has run, the second one is handled and
// nothing is held. The window is modelled as the shell runs it: frames run
// only after the timeline has asked for them, and stop while a box waits or
// once the timeline is idle.
TEST_F(InboxTest, TheNextMessageComesOnceTheTimelineHasRunEverythingWhicheverWayItWasBusy) {
  auto mark = [this](std::string what) { return [this, what] { log.push_back(what); }; };
  auto ask = [this](std::function<void(MsgAnswer)> answered) {
    timeline.ask("確認", "テスト", MsgIcon::Question, MsgButtons::OkCancel, std::move(answered));
  };
  auto mark_answer = [this](std::string what) { return [this, what](MsgAnswer) { log.push_back(what); }; };
  struct Case {
    const char* name;
    std::function<void()> start;        // what the handler of message 1 starts
    std::vector<std::string> expected;  // what it must have run before message 2
  };
  const std::vector<Case> cases = {
      {"frames",
       [&] {
         timeline.frame(mark("frame a"));
         timeline.frame(mark("frame b"));
       },
       {"frame a", "frame b"}},
      {"a box asked by the handler", [&] { ask(mark_answer("answered")); }, {"answered"}},
      {"a box and a frame queued by a step that runs at once",
       [&] {
         timeline.then([&] {
           ask(mark_answer("answered"));
           mark("step")();
           timeline.frame(mark("frame"));
         });
       },
       {"answered", "frame", "step"}},
      {"a box between frames",
       [&] {
         timeline.frame(mark("frame a"));
         ask(mark_answer("answered"));
         timeline.frame(mark("frame b"));
       },
       {"answered", "frame a", "frame b"}},
      {"a box asked from a frame",
       [&] {
         timeline.frame([&] {
           mark("frame a")();
           ask(mark_answer("answered"));
         });
         timeline.frame(mark("frame b"));
       },
       {"answered", "frame a", "frame b"}},
      {"an answer that asks again",
       [&] {
         ask([&](MsgAnswer) {
           mark("first answered")();
           ask(mark_answer("second answered"));
         });
         timeline.frame(mark("frame"));
       },
       {"first answered", "frame", "second answered"}},
      {"a box after the last frame, a plain step after it",
       [&] {
         timeline.frame(mark("frame"));
         ask(mark_answer("answered"));
         timeline.then(mark("after"));
       },
       {"after", "answered", "frame"}},
  };
  for (const bool answers_later : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (answers_later ? ", answered later" : ", answered at once"));
      log.clear();
      window.hold_answers = answers_later;
      inbox.start();
      during = [&](std::uint8_t m) {
        if (m == 1) c.start();
      };
      int requests_seen = window.frame_requests;
      arrive(1);
      arrive(2);
      inbox.notify();
      // The window's event loop until nothing asks for it.
      bool frames_running = false;
      for (int pass = 0; pass < 100; ++pass) {
        if (window.frame_requests != requests_seen) {
          requests_seen = window.frame_requests;
          frames_running = true;
        }
        if (frames_running) {
          timeline.advance();
          if (timeline.idle() || timeline.waiting()) frames_running = false;
        } else if (!window.open_boxes.empty()) {
          window.answer(MsgAnswer::Ok);
        } else {
          break;
        }
      }
      ASSERT_GE(log.size(), 4u);
      EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{"begin 2", "end 2"}));
      std::vector<std::string> before(log.begin(), log.end() - 2);
      std::erase(before, "begin 1");
      std::erase(before, "end 1");
      std::sort(before.begin(), before.end());
      EXPECT_EQ(before, c.expected);
      EXPECT_FALSE(inbox.busy());
      EXPECT_TRUE(timeline.idle());
    }
  }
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
