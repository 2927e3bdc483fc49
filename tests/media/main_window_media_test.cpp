// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "media_fixtures.h"
#include "shell/play_area.h"
#include "support/qt_app.h"
#include "support/widgets.h"
#include "shell/main_window.h"

namespace tarvik {
namespace {

using testing::child;

// Fixture that gives each test a freshly started MainWindow whose engine reads its pictures and
// sounds from a temporary folder, with the working directory moved into that folder as well.
class MediaWindow : public ::testing::Test {
 protected:
  // The order matters: the application object must exist before any widget is built, and the
  // assets must be on disk before start() runs. The working directory is changed before the window
  // is built, so names the engine looks up as plain files resolve inside the asset folder.
  void SetUp() override {
    testing::qt_app();
    ASSERT_TRUE(assets_.write_all());
    // Saved so TearDown can return to it; otherwise later tests would keep running inside a folder
    // that AssetDir deletes.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(assets_.path().toStdString());
    form_ = std::make_unique<MainWindow>();
    form_->start();
    // The display's engine is only reachable once start() has run, so it is pointed at the folder
    // afterwards.
    form_->display().engine().set_asset_dir(assets_.path());
    form_->show();
  }
  void TearDown() override {
    // The window is destroyed before the directory is restored, undoing SetUp in reverse order.
    form_.reset();
    std::filesystem::current_path(old_);
  }
  // Brings the window to the state the media tests need: on the lounge page with the display
  // entered. A back surface exists only after this; before joining it is null, as
  // FullOnBeforeJoiningChangesNothing shows.
  void join() {
    form_->show_page(MainWindow::Page::Lounge);
    form_->enter_display();
    ASSERT_FALSE(form_->display().engine().back_surface().isNull());
  }
  // The menu's own action stands for its title in the menu bar, so its visibility tells whether
  // the menu can be seen at all.
  bool link_menu_shown() const { return child<QMenu>(*form_, "link_menu").menuAction()->isVisible(); }
  bool borderless() const { return form_->windowFlags() & Qt::FramelessWindowHint; }

  // Declared first so it is destroyed last, which keeps the temporary folder alive for as long as
  // the window exists.
  testing::AssetDir assets_;
  std::filesystem::path old_;
  // Held by pointer so TearDown can destroy the window at a chosen point.
  std::unique_ptr<MainWindow> form_;
};

// F1 while what a message or an action started is still under way (a stone
// turning, between whose frames the key comes) waits for its last frame:
// that finishes first, then full screen starts, in which F1 leaves again.
TEST_F(MediaWindow, FullOnDuringAnAnimationWaitsForItsLastFrame) {
  join();
  // Records, in order, what the handler and the later timer saw; the test expects exactly three
  // entries.
  std::vector<std::string> order;
  Timeline& timeline = form_->core().ctx.timeline;
  // A zero-delay timer runs the handler from the event loop started below, not straight from the
  // test body.
  QTimer::singleShot(0, form_.get(), [&] {
    form_->core().lounge.inbox().run_action([&] {
      order.push_back("handler begins");
      // The key arrives between two frames of the handler's animation.
      timeline.frame([&] { child<QAction>(*form_, "full_screen_action").trigger(); });
      // Three more empty frames keep the animation running after the key, so the switch has frames
      // left to wait for.
      for (int i = 0; i < 3; ++i) timeline.frame([] {});
      // Runs after the last frame; it must still see a window, or the expected "handler ends"
      // entry is not recorded.
      timeline.then([&] {
        order.push_back(form_->display().full_screen() ? "full screen inside the handler" : "handler ends");
      });
    });
  });
  // By 300 ms the animation is over and the deferred switch should have happened; triggering again
  // then leaves full screen.
  QTimer::singleShot(300, form_.get(), [&] {
    order.push_back(form_->display().full_screen() ? "full screen" : "still windowed");
    child<QAction>(*form_, "full_screen_action").trigger();
  });
  // A local loop for 600 ms lets both timers and every timeline frame run before the checks.
  QEventLoop wait;
  QTimer::singleShot(600, &wait, &QEventLoop::quit);
  wait.exec();
  EXPECT_EQ(order, (std::vector<std::string>{"handler begins", "handler ends", "full screen"}));
  EXPECT_FALSE(form_->display().full_screen());
  EXPECT_FALSE(form_->core().lounge.inbox().busy());
}

// A dialog of the menu opens at once, also during an animation, which goes
// on behind it; nor does it hold back what the inbox has to hand out.
TEST_F(MediaWindow, AMenuDialogDuringAnAnimationHoldsNothingBack) {
  join();
  Timeline& timeline = form_->core().ctx.timeline;
  int frames_run = 0;
  // Five frames are queued, but none runs until events are processed.
  for (int i = 0; i < 5; ++i) timeline.frame([&] { ++frames_run; });
  // Triggered while all five frames are still pending; the dialog must become the active modal
  // widget at once.
  child<QAction>(*form_, "about_action").trigger();
  QWidget& about = child<QWidget>(*form_, "about_dialog");
  EXPECT_EQ(QApplication::activeModalWidget(), &about) << "open at once";
  QElapsedTimer waited;
  waited.start();
  while (!timeline.idle() && waited.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(frames_run, 5);
  EXPECT_TRUE(about.isVisible());
  bool ran = false;
  // The handler runs before run_action returns, since ran is checked straight after; the open
  // dialog does not queue it.
  form_->core().lounge.inbox().run_action([&] { ran = true; });
  EXPECT_TRUE(ran);
  // Closed so that no modal dialog is left over when the window is destroyed.
  child<QDialog>(*form_, "about_dialog").accept();
}

TEST_F(MediaWindow, FullOnBeforeJoiningChangesNothing) {
  // Captured to show that the trigger neither moves nor resizes the window.
  const QRect geometry = form_->geometry();
  child<QAction>(*form_, "full_screen_action").trigger();
  // The caption names the next thing the action will do, so it stays "FULL ON" when nothing
  // changed.
  EXPECT_EQ(child<QAction>(*form_, "full_screen_action").text(), "FULL ON");
  EXPECT_FALSE(form_->display().full_screen());
  EXPECT_TRUE(link_menu_shown());
  EXPECT_FALSE(borderless());
  EXPECT_FALSE(child<QTimer>(*form_, "frame_timer").isActive());
  EXPECT_EQ(form_->geometry(), geometry);
  // No back surface yet; join() asserts the opposite.
  EXPECT_TRUE(form_->display().engine().back_surface().isNull());
  // s_set before joining does nothing either.
  form_->set_up_display();
  EXPECT_TRUE(form_->display().engine().back_surface().isNull());
}

TEST_F(MediaWindow, FullOnThenFullOff) {
  join();
  // A moving picture, so that each redraw is a new frame.
  int step = 0;
  // Stretches the green 32×32 swatch of slot 0 over the 480×280 area, then draws the 32×32 swatch
  // at (32, 32) at x = step % 400. For example, step 401 draws at x 1. Every call moves it, so
  // each redraw differs and is actually presented.
  form_->display().frames().set_painter([&](int, MediaEngine& m) {
    m.draw_sprite(0, 0, 480, 280, 0, 0, 0, 32, 32, 0);
    m.draw_sprite(step++ % 400, 100, 32, 32, 0, 0, 32, 32, 32, 0);
  });
  EXPECT_TRUE(child<QAction>(*form_, "full_screen_action").isVisible());
  // Holds what was seen while in full screen, so the checks can run after the loop. Every default
  // is the opposite of the expected value, so a value that was never captured fails.
  struct Seen {
    bool ran = false;
    QString caption;
    bool full_screen = false, link = true, borderless = false, timer = true, window_full = false;
    QSize back, client;
    int frames_before = 0, frames_after = 0;
  } seen;
  // In full screen: once the platform reports the window full screen (it
  // answers in its own time, later on a busy machine), look, let a few
  // frames pass, then leave.
  QElapsedTimer since_switch;
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, form_.get(), [&] {
    // After 3 s it captures anyway, so the checks report the state that was actually seen instead
    // of waiting forever.
    if (!(form_->windowState() & Qt::WindowFullScreen) && since_switch.elapsed() < 3000) return;
    look.stop();
    seen.ran = true;
    seen.caption = child<QAction>(*form_, "full_screen_action").text();
    seen.full_screen = form_->display().full_screen();
    seen.link = link_menu_shown();
    seen.borderless = borderless();
    seen.timer = child<QTimer>(*form_, "frame_timer").isActive();
    seen.window_full = form_->windowState() & Qt::WindowFullScreen;
    seen.back = form_->display().engine().back_surface().size();
    seen.client = form_->client()->size();
    seen.frames_before = child<PlayArea>(*form_, "play_area").frames_presented();
    // The frame timer is expected to be stopped in full screen, so a rising count after 100 ms
    // shows that full screen draws by some other route. The same trigger then leaves full screen.
    QTimer::singleShot(100, form_.get(), [&] {
      seen.frames_after = child<PlayArea>(*form_, "play_area").frames_presented();
      child<QAction>(*form_, "full_screen_action").trigger();
    });
  });
  // The timer that measures the platform's delay starts only after the switch has been asked for.
  child<QAction>(*form_, "full_screen_action").trigger();
  since_switch.start();
  look.start();
  QElapsedTimer waited;
  waited.start();
  // Stops once the values are captured and the display is windowed again, or after 5 s.
  while (!(seen.ran && !form_->display().full_screen()) && waited.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 10);

  // ASSERT, so nothing below checks a Seen that was never filled.
  ASSERT_TRUE(seen.ran);
  EXPECT_EQ(seen.caption, "FULL OFF");
  EXPECT_TRUE(seen.full_screen);
  EXPECT_FALSE(seen.link);
  EXPECT_TRUE(seen.borderless);
  EXPECT_FALSE(seen.timer);
  EXPECT_TRUE(seen.window_full);
  // In full screen the back surface and the client area are both 640×480.
  EXPECT_EQ(seen.back, QSize(640, 480));
  EXPECT_EQ(seen.client, QSize(640, 480));
  EXPECT_GT(seen.frames_after, seen.frames_before) << "full screen keeps drawing";

  EXPECT_EQ(child<QAction>(*form_, "full_screen_action").text(), "FULL ON");
  EXPECT_FALSE(form_->display().full_screen());
  EXPECT_TRUE(link_menu_shown());
  EXPECT_FALSE(borderless());
  EXPECT_TRUE(child<QTimer>(*form_, "frame_timer").isActive());
  EXPECT_FALSE(form_->windowState() & Qt::WindowFullScreen);
  // Windowed, the back surface is the 480×280 play area, and the client is taller than it, at
  // 480×460.
  EXPECT_EQ(form_->display().engine().back_surface().size(), QSize(480, 280));
  EXPECT_EQ(form_->client()->size(), QSize(480, 460));
  EXPECT_EQ(child<PlayArea>(*form_, "play_area").geometry(), QRect(0, 0, 480, 280));
  // The restored window must be centred on the screen's available area to within 4 pixels in
  // total.
  const QPoint centre = form_->screen()->availableGeometry().center();
  EXPECT_LE((form_->frameGeometry().center() - centre).manhattanLength(), 4);

  // Windowed again, the frame timer redraws on its own.
  const int before = child<PlayArea>(*form_, "play_area").frames_presented();
  QEventLoop wait;
  QTimer::singleShot(100, &wait, &QEventLoop::quit);
  wait.exec();
  EXPECT_GT(child<PlayArea>(*form_, "play_area").frames_presented(), before);
}

TEST_F(MediaWindow, FullOnWaitsWhileAMessageOrActionIsInProgress) {
  join();
  // In full screen: note whether anything is still in progress, then switch
  // back.
  bool was_full = false, busy_while_full = true;
  // Runs only once the loop below spins, after the handler has returned.
  QTimer::singleShot(300, form_.get(), [&] {
    was_full = form_->display().full_screen();
    busy_while_full = form_->core().lounge.inbox().busy();
    child<QAction>(*form_, "full_screen_action").trigger();
  });
  // The display switch chosen while a user action is handled waits for it.
  bool switched_inside = true;
  // The handler runs at once; the switch it asks for must not take effect inside it.
  form_->core().lounge.inbox().run_action([&] {
    child<QAction>(*form_, "full_screen_action").trigger();
    switched_inside = form_->display().full_screen();
  });
  EXPECT_FALSE(switched_inside);
  // In this second, the deferred switch happens, the 300 ms timer records the state, and full
  // screen is left again.
  QEventLoop wait;
  QTimer::singleShot(1000, &wait, &QEventLoop::quit);
  wait.exec();
  EXPECT_TRUE(was_full) << "the switch came once nothing was in progress";
  EXPECT_FALSE(busy_while_full);
  EXPECT_FALSE(form_->display().full_screen());
}

TEST_F(MediaWindow, EveryRedrawOfAnAnimationIsShown) {
  join();
  int step = 0;
  // Each call moves the sprite 20 px: 0, 20, … 160 for nine frames, so no two frames are equal and
  // none is skipped as a repeat.
  form_->display().frames().set_painter([&](int, MediaEngine& m) {
    m.draw_sprite(0, 0, 480, 280, 0, 0, 0, 32, 32, 0);
    m.draw_sprite(20 * step++, 100, 32, 32, 0, 0, 32, 32, 32, 0);
  });
  const int before = child<PlayArea>(*form_, "play_area").frames_presented();
  // draw_frame presents synchronously; the count is checked without running the event loop.
  for (int i = 0; i < 9; ++i) form_->display().draw_frame(0);
  EXPECT_EQ(child<PlayArea>(*form_, "play_area").frames_presented(), before + 9);
  EXPECT_TRUE(form_->frame_drawn());
  EXPECT_EQ(child<PlayArea>(*form_, "play_area").frame().size(), QSize(480, 280));
}

TEST_F(MediaWindow, SoundMenuAndOto) {
  join();
  MediaEngine& m = form_->display().engine();
  // Every sound_starts check below would mean nothing without a device.
  ASSERT_TRUE(m.has_sound_device());
  // The caption shows the current state: "Sound ON" while sound is on.
  EXPECT_EQ(child<QAction>(*form_, "sound_action").text(), "Sound ON");
  child<QAction>(*form_, "sound_action").trigger();
  EXPECT_EQ(child<QAction>(*form_, "sound_action").text(), "Sound OFF");
  EXPECT_FALSE(form_->display().sound_on());
  form_->display().play_sound(2);
  // The assertion's own message states what sound off must leave untouched.
  EXPECT_EQ(m.sound_starts(2), 0) << "sound off touches no buffer";

  child<QAction>(*form_, "sound_action").trigger();
  EXPECT_EQ(child<QAction>(*form_, "sound_action").text(), "Sound ON");
  // Numbers outside the five loaded effects start nothing in any of slots 0 to 4.
  form_->display().play_sound(5);
  form_->display().play_sound(-1);
  for (int n = 0; n < 5; ++n) EXPECT_EQ(m.sound_starts(n), 0);
  form_->port().sound(2);  // the core's way in
  form_->display().play_sound(2);
  // The count is one after both calls.
  EXPECT_EQ(m.sound_starts(2), 1);
  // Turning sound off leaves a playing effect alone.
  child<QAction>(*form_, "sound_action").trigger();
  // The effect started above keeps playing after sound is turned off.
  EXPECT_TRUE(m.sound_playing(2));
}

TEST_F(MediaWindow, SoundFlagSurvivesAModeSwitch) {
  join();
  // Sound is turned off before the display is set up again; the flag must survive both in the
  // caption and in play_sound.
  child<QAction>(*form_, "sound_action").trigger();
  form_->set_up_display();
  EXPECT_EQ(child<QAction>(*form_, "sound_action").text(), "Sound OFF");
  form_->display().play_sound(1);
  EXPECT_EQ(form_->display().engine().sound_starts(1), 0);
}

TEST_F(MediaWindow, AMaximisedWindowGoesBackToItsSize) {
  join();
  const QSize size = form_->size();
  // A request to maximise must be undone: after 50 ms the window is neither maximised nor resized,
  // and the play area is still 480×280.
  form_->showMaximized();
  QEventLoop wait;
  QTimer::singleShot(50, &wait, &QEventLoop::quit);
  wait.exec();
  EXPECT_FALSE(form_->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(form_->size(), size);
  EXPECT_EQ(child<PlayArea>(*form_, "play_area").size(), QSize(480, 280));
}

TEST(MediaWindowLife, DestroyingTheMainWindowEndsTheEventLoop) {
  testing::qt_app();
  // A raw pointer, because the lambda deletes the window from inside the event loop.
  auto* form = new MainWindow;
  QTimer::singleShot(0, [form] { delete form; });
  QTimer::singleShot(3000, [] { QCoreApplication::exit(7); });  // would mean it did not end
  // exec returns 0 only if destroying the window ended the loop; the 3 s timer otherwise ends it
  // with 7, so the test fails instead of hanging.
  EXPECT_EQ(QCoreApplication::exec(), 0);
}

}  // namespace
}  // namespace tarvik
