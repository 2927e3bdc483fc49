// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>

#include "shell/play_area.h"
#include "support/qt_app.h"
#include "shell/tform1.h"

namespace tarvik {
namespace {

// Each test builds a TForm1 and runs FormCreate inside a fresh temporary working directory, so no
// settings file from elsewhere is read. TearDown destroys the form before restoring the old
// directory and deleting the new one.
class SetupWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widgets need a Qt application object, so it is obtained before the form is built.
    testing::qt_app();
    // No name file here: the name box keeps its default.
    dir_ = std::filesystem::temp_directory_path() / ("tarvik-setup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    form_ = std::make_unique<TForm1>();
    form_->FormCreate();
  }
  void TearDown() override {
    form_.reset();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, old_;
  std::unique_ptr<TForm1> form_;
};

// One expected placement. A -1 skips that check; it is used for the check boxes, whose size is not
// fixed, and for m_p, which this mode only hides.
struct Geometry {
  const char* name;
  QWidget* w;
  int left, top, width, height;  // -1: not fixed
  bool visible;
  bool enabled;
};

// Visibility is checked with isVisibleTo(&f) because the form is never shown, and plain isVisible
// would then be false for every widget.
TEST_F(SetupWindow, ComponentsStandWhereTheSetupModePutsThem) {
  TForm1& f = *form_;
  const Geometry cases[] = {
      {"GroupBox1", f.GroupBox1, 6, 6, 296, 91, true, true},
      {"K_E1", f.K_E1, 20, 30, 130, 20, true, true},
      {"GroupBox2", f.GroupBox2, 6, 108, 296, 101, true, true},
      {"ComboBox1", f.ComboBox1, 10, 22, 233, 20, true, true},
      {"K_B1", f.K_B1, 180, 55, 75, 25, true, true},
      {"GroupBox3", f.GroupBox3, 6, 224, 296, 137, true, true},
      {"ListBox1", f.ListBox1, 16, 288, 132, 50, true, true},
      {"CheckBox1", f.CheckBox1, 182, 256, -1, -1, false, true},
      {"CheckBox2", f.CheckBox2, 16, 256, -1, -1, false, true},
      {"K_B2", f.K_B2, 186, 302, 75, 25, true, false},
      {"m_p", f.m_p, -1, -1, -1, -1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QRect g = c.w->geometry();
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
    EXPECT_EQ(c.w->isVisibleTo(&f), c.visible);
    EXPECT_EQ(c.w->isEnabled(), c.enabled);
  }
  // The client area is the outer window size, 314 by 410, minus the frame width and height.
  EXPECT_EQ(f.client()->size(), QSize(314 - kFrameWidth, 410 - kFrameHeight));
}

// Captions are compared with QStrings built from UTF-8 literals, so the form must show decoded
// text. The server box starts checked, and both the points and the drawn flag start at zero.
TEST_F(SetupWindow, CaptionsAndDefaults) {
  TForm1& f = *form_;
  EXPECT_EQ(f.windowTitle(), QString("詳細設定"));
  EXPECT_EQ(f.K_E1->text(), QString("No_name"));
  EXPECT_EQ(f.GroupBox1->title(), QString("名前を入れてね"));
  EXPECT_EQ(f.GroupBox2->title(), QString("サービス・プロバイダの選択"));
  EXPECT_EQ(f.GroupBox3->title(), QString("セッションの選択"));
  EXPECT_EQ(f.K_B1->text(), QString("ＯＫ"));
  EXPECT_EQ(f.K_B2->text(), QString("ＯＫ"));
  EXPECT_EQ(f.CheckBox1->text(), QString("サーバー"));
  EXPECT_TRUE(f.CheckBox1->isChecked());
  EXPECT_EQ(f.CheckBox2->text(), QString("クライアント"));
  EXPECT_EQ(f.M_B->text(), QString("送信"));
  EXPECT_EQ(f.core().sp.points, 0);
  EXPECT_EQ(f.drawn_flag(), 0);
}

// There are exactly four top-level menus. An empty key sequence means the item has no shortcut,
// and the F1 to F4 keys belong to the Config items.
TEST_F(SetupWindow, MenusWithTheirShortcuts) {
  TForm1& f = *form_;
  QList<QAction*> menus = f.menuBar()->actions();
  ASSERT_EQ(menus.size(), 4);
  EXPECT_EQ(menus[0]->text(), QString("File"));
  EXPECT_EQ(menus[1]->text(), QString("Config"));
  EXPECT_EQ(menus[2]->text(), QString("Link"));
  EXPECT_EQ(menus[3]->text(), QString("ＨＥＬＰ"));
  struct Item {
    QAction* a;
    const char* caption;
    QKeySequence key;
  };
  const Item items[] = {
      {f.End1, "End", {}},
      {f.FULLON, "FULL ON", QKeySequence(Qt::Key_F1)},
      {f.N3, "Sound ON", QKeySequence(Qt::Key_F2)},
      {f.IP1, "Hostpeek", QKeySequence(Qt::Key_F3)},
      {f.WINIPCFG1, "WINIPCFG", QKeySequence(Qt::Key_F4)},
      {f.N2, "作者ＨＰ", {}},
      {f.Edit1, "編集", {}},
      {f.y_Link[0], "Ｌｕｍｏ掲示板", {}},
      {f.y_Link[4], "No_Link", {}},
      {f.About1, "バージョン情報", {}},
  };
  for (const auto& i : items) {
    SCOPED_TRACE(i.caption);
    EXPECT_EQ(i.a->text(), QString(i.caption));
    EXPECT_EQ(i.a->shortcut(), i.key);
  }
  // This checks the action's own visible property, not a widget's, so the unshown window does not
  // affect it.
  EXPECT_FALSE(f.FULLON->isVisible()) << "hidden until the session is open";
}

TEST_F(SetupWindow, TimersAsDesigned) {
  TForm1& f = *form_;
  // Both timers are created stopped: Timer1 with a 1 ms interval and Timer2 with 1000 ms.
  EXPECT_FALSE(f.Timer1->isActive());
  EXPECT_EQ(f.Timer1->interval(), 1);
  EXPECT_FALSE(f.Timer2->isActive());
  EXPECT_EQ(f.Timer2->interval(), 1000);
}

TEST_F(SetupWindow, LobbyModeLayout) {
  TForm1& f = *form_;
  // Mode 1 hides the setup groups and shows m_p below the 280-pixel-high play area, at y 283.
  // Panel1 sits to the right at x 480, and the client becomes 486 by 503 minus the frame.
  f.FormF(1);
  EXPECT_FALSE(f.GroupBox1->isVisibleTo(&f));
  EXPECT_FALSE(f.GroupBox3->isVisibleTo(&f));
  EXPECT_FALSE(f.ListBox1->isVisibleTo(&f));
  EXPECT_FALSE(f.K_B2->isVisibleTo(&f));
  EXPECT_TRUE(f.m_p->isVisibleTo(&f));
  EXPECT_EQ(f.m_p->geometry(), QRect(0, 283, 480, 177));
  EXPECT_EQ(f.Memo1->width(), 475);
  EXPECT_EQ(f.M_Edit->geometry(), QRect(80, 144, 393, 20));
  EXPECT_EQ(f.M_B->geometry(), QRect(8, 144, 65, 17));
  EXPECT_EQ(f.play_area->geometry(), QRect(0, 0, 480, 280));
  EXPECT_EQ(f.Panel1->geometry(), QRect(480, 0, 160, 480));
  EXPECT_EQ(f.client()->size(), QSize(486 - kFrameWidth, 503 - kFrameHeight));
  EXPECT_EQ(f.core().room_title, std::string("\x91\xD2\x8D\x87\x8E\xBA"));  // 待合室
}

TEST_F(SetupWindow, AnyOtherModeChangesNothing) {
  TForm1& f = *form_;
  // Captures the geometry and visibility of every child widget, plus the title, client size and
  // room title. After FormF(2) and FormF(-1) the capture must be identical, so only handled mode
  // values change anything.
  auto snapshot = [&f] {
    std::vector<std::pair<QRect, bool>> s;
    for (QWidget* w : f.client()->findChildren<QWidget*>()) s.emplace_back(w->geometry(), w->isVisibleTo(&f));
    return std::make_tuple(s, f.windowTitle(), f.client()->size(), f.core().room_title);
  };
  auto before = snapshot();
  f.FormF(2);
  f.FormF(-1);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(SetupWindow, PaintAndActivateDrawNothingBeforeTheFirstFrame) {
  TForm1& f = *form_;
  // Painting or activating before any frame exists must draw nothing: the drawn flag stays 0 and
  // the play area's frame stays null.
  f.FormPaint();
  f.FormActivate();
  EXPECT_EQ(f.drawn_flag(), 0);
  EXPECT_TRUE(f.play_area->frame().isNull());
}

}  // namespace
}  // namespace tarvik
