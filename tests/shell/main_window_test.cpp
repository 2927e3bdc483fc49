// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QComboBox>
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>

#include "shell/main_window.h"
#include "shell/play_area.h"
#include "support/qt_app.h"
#include "support/widgets.h"

namespace tarvik {
namespace {

using testing::child;

// Each test gets a per-pid temp directory as its working directory and a started window. TearDown
// destroys the window before restoring the old directory and deleting this one.
class SetupWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qt_app();
    // No name file here: the name box keeps its default.
    dir_ = std::filesystem::temp_directory_path() / ("tarvik-setup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // Kept so TearDown can return to the original working directory before removing dir_.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    form_ = std::make_unique<MainWindow>();
    form_->start();
  }
  void TearDown() override {
    form_.reset();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, old_;
  std::unique_ptr<MainWindow> form_;
};

// One expected control: the fixed parts of its geometry, with whether it is shown and enabled.
struct Geometry {
  const char* name;
  int left, top, width, height;  // -1: not fixed
  bool visible;
  bool enabled;
};

TEST_F(SetupWindow, ComponentsStandWhereTheSetupModePutsThem) {
  MainWindow& f = *form_;
  const Geometry cases[] = {
      {"name_group", 6, 6, 296, 91, true, true},
      {"setup_name_edit", 20, 30, 130, 20, true, true},
      {"provider_group", 6, 108, 296, 101, true, true},
      {"provider_box", 10, 22, 233, 20, true, true},
      {"provider_ok_button", 180, 55, 75, 25, true, true},
      {"session_group", 6, 224, 296, 137, true, true},
      {"session_list", 16, 288, 132, 50, true, true},
      {"host_radio", 182, 256, -1, -1, false, true},
      {"join_radio", 16, 256, -1, -1, false, true},
      {"session_ok_button", 186, 302, 75, 25, true, false},
      {"chat_panel", -1, -1, -1, -1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget& w = child<QWidget>(f, c.name);
    QRect g = w.geometry();
    // Each side is checked only when it is not -1. chat_panel has only its visibility and enabled
    // state checked.
    if (c.left >= 0) {
      EXPECT_EQ(g.left(), c.left);
    }
    if (c.top >= 0) {
      EXPECT_EQ(g.top(), c.top);
    }
    if (c.width >= 0) {
      EXPECT_EQ(g.width(), c.width);
    }
    if (c.height >= 0) {
      EXPECT_EQ(g.height(), c.height);
    }
    // isVisibleTo is relative to the window, which is never shown here, so isVisible would be
    // false for every control.
    EXPECT_EQ(w.isVisibleTo(&f), c.visible);
    EXPECT_EQ(w.isEnabled(), c.enabled);
  }
  // The client area is the outer 314×410 size minus kFrameWidth and kFrameHeight.
  EXPECT_EQ(f.client()->size(), QSize(314 - kFrameWidth, 410 - kFrameHeight));
}

TEST_F(SetupWindow, CaptionsAndDefaults) {
  MainWindow& f = *form_;
  EXPECT_EQ(f.windowTitle(), QString("詳細設定"));
  EXPECT_EQ(child<QLineEdit>(f, "setup_name_edit").text(), QString("No_name"));
  EXPECT_EQ(child<QGroupBox>(f, "name_group").title(), QString("名前を入れてね"));
  EXPECT_EQ(child<QGroupBox>(f, "provider_group").title(), QString("サービス・プロバイダの選択"));
  EXPECT_EQ(child<QGroupBox>(f, "session_group").title(), QString("セッションの選択"));
  EXPECT_EQ(child<QPushButton>(f, "provider_ok_button").text(), QString("ＯＫ"));
  EXPECT_EQ(child<QPushButton>(f, "session_ok_button").text(), QString("ＯＫ"));
  EXPECT_EQ(child<QRadioButton>(f, "host_radio").text(), QString("サーバー"));
  // The host radio starts checked.
  EXPECT_TRUE(child<QRadioButton>(f, "host_radio").isChecked());
  EXPECT_EQ(child<QRadioButton>(f, "join_radio").text(), QString("クライアント"));
  EXPECT_EQ(child<QPushButton>(f, "send_button").text(), QString("送信"));
  EXPECT_EQ(f.core().ctx.sp.points, 0);
  EXPECT_FALSE(f.frame_drawn());
}

TEST_F(SetupWindow, MenusWithTheirShortcuts) {
  MainWindow& f = *form_;
  QList<QAction*> menus = f.menuBar()->actions();
  ASSERT_EQ(menus.size(), 4);
  EXPECT_EQ(menus[0]->text(), QString("File"));
  EXPECT_EQ(menus[1]->text(), QString("Config"));
  EXPECT_EQ(menus[2]->text(), QString("Link"));
  EXPECT_EQ(menus[3]->text(), QString("ＨＥＬＰ"));
  struct Item {
    const char* name;
    const char* caption;
    QKeySequence key;
  };
  const Item items[] = {
      {"end_action", "End", {}},
      {"full_screen_action", "FULL ON", QKeySequence(Qt::Key_F1)},
      {"sound_action", "Sound ON", QKeySequence(Qt::Key_F2)},
      {"hostpeek_action", "Hostpeek", QKeySequence(Qt::Key_F3)},
      {"connection_editor_action", "WINIPCFG", QKeySequence(Qt::Key_F4)},
      {"author_page_action", "作者ＨＰ", {}},
      {"edit_links_action", "編集", {}},
      {"link_action_1", "Ｌｕｍｏ掲示板", {}},
      {"link_action_5", "No_Link", {}},
      {"about_action", "バージョン情報", {}},
  };
  for (const auto& i : items) {
    SCOPED_TRACE(i.caption);
    QAction& a = child<QAction>(f, i.name);
    EXPECT_EQ(a.text(), QString(i.caption));
    // An empty key sequence means the item has no shortcut.
    EXPECT_EQ(a.shortcut(), i.key);
  }
  EXPECT_FALSE(child<QAction>(f, "full_screen_action").isVisible()) << "hidden until the session is open";
}

TEST_F(SetupWindow, TimersAsDesigned) {
  MainWindow& f = *form_;
  // Neither timer is running in setup mode; only their intervals, 1 ms and 1000 ms, are fixed.
  EXPECT_FALSE(child<QTimer>(f, "frame_timer").isActive());
  EXPECT_EQ(child<QTimer>(f, "frame_timer").interval(), 1);
  EXPECT_FALSE(child<QTimer>(f, "hall_clock").isActive());
  EXPECT_EQ(child<QTimer>(f, "hall_clock").interval(), 1000);
}

TEST_F(SetupWindow, LobbyModeLayout) {
  MainWindow& f = *form_;
  // Switching to the lounge hides the setup groups and brings up the chat panel, the play area and
  // the side panel.
  f.show_page(MainWindow::Page::Lounge);
  EXPECT_FALSE(child<QWidget>(f, "name_group").isVisibleTo(&f));
  EXPECT_FALSE(child<QWidget>(f, "session_group").isVisibleTo(&f));
  EXPECT_FALSE(child<QWidget>(f, "session_list").isVisibleTo(&f));
  EXPECT_FALSE(child<QWidget>(f, "session_ok_button").isVisibleTo(&f));
  EXPECT_TRUE(child<QWidget>(f, "chat_panel").isVisibleTo(&f));
  EXPECT_EQ(child<QWidget>(f, "chat_panel").geometry(), QRect(0, 283, 480, 177));
  EXPECT_EQ(child<QWidget>(f, "chat_log").width(), 475);
  EXPECT_EQ(child<QWidget>(f, "chat_line").geometry(), QRect(80, 144, 393, 20));
  EXPECT_EQ(child<QWidget>(f, "send_button").geometry(), QRect(8, 144, 65, 17));
  EXPECT_EQ(child<QWidget>(f, "play_area").geometry(), QRect(0, 0, 480, 280));
  EXPECT_EQ(child<QWidget>(f, "side_panel").geometry(), QRect(480, 0, 160, 480));
  // The same outer-minus-frame rule gives a lounge outer size of 486×503.
  EXPECT_EQ(f.client()->size(), QSize(486 - kFrameWidth, 503 - kFrameHeight));
  EXPECT_EQ(f.core().ctx.room_title, std::string("\x91\xD2\x8D\x87\x8E\xBA"));  // 待合室
}

TEST_F(SetupWindow, AnyOtherModeChangesNothing) {
  MainWindow& f = *form_;
  // Records the geometry and visibility of every client child, plus the title, the client size and
  // the room title. Comparing two snapshots shows whether anything changed.
  auto snapshot = [&f] {
    std::vector<std::pair<QRect, bool>> s;
    for (QWidget* w : f.client()->findChildren<QWidget*>()) s.emplace_back(w->geometry(), w->isVisibleTo(&f));
    return std::make_tuple(s, f.windowTitle(), f.client()->size(), f.core().ctx.room_title);
  };
  auto before = snapshot();
  // 2 and -1 are not named pages. Both calls must leave every recorded value as it was.
  f.show_page(static_cast<MainWindow::Page>(2));
  f.show_page(static_cast<MainWindow::Page>(-1));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(SetupWindow, PaintAndActivateDrawNothingBeforeTheFirstFrame) {
  MainWindow& f = *form_;
  // Both events are sent synchronously before any frame exists. Neither may draw, and the play
  // area's frame stays null.
  QPaintEvent paint(f.rect());
  QApplication::sendEvent(&f, &paint);
  QEvent activation(QEvent::ActivationChange);
  QApplication::sendEvent(&f, &activation);
  EXPECT_FALSE(f.frame_drawn());
  EXPECT_TRUE(child<PlayArea>(f, "play_area").frame().isNull());
}

}  // namespace
}  // namespace tarvik
