// SPDX-License-Identifier: GPL-3.0-or-later
// The set-up controls, the address prompt and the chat controls of real
// windows (offscreen), two of them in one session over loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QAction>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <functional>

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>

#include "invite/invite_link.h"
#include "record/sjis.h"
#include "shell/host_address_dialog.h"
#include "support/ports.h"
#include "shell/main_window.h"
#include "shell/password_dialog.h"
#include "shell/setup_page.h"
#include "support/qt_app.h"
#include "support/widgets.h"

namespace tarvik {
namespace {

using testing::child;

// Answers the next modal window (the address prompt or a message box) once
// it is open.
void answer_next_modal(std::function<void(QWidget*)> answer) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [answer, poll] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      answer(w);
      return;
    }
    QTimer::singleShot(5, *poll);
  };
  QTimer::singleShot(0, *poll);
}

// The prompt answered with an address, or cancelled (nullopt).
void answer_prompt(std::optional<QString> address) {
  answer_next_modal([address](QWidget* w) {
    auto* dialog = dynamic_cast<HostAddressDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    if (!address) {
      dialog->reject();
      return;
    }
    dialog->address_edit()->setText(*address);
    dialog->accept();
  });
}

// The password prompt answered with a password.
void answer_password(const QString& password) {
  answer_next_modal([password](QWidget* w) {
    auto* dialog = dynamic_cast<PasswordDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    dialog->password_edit()->setText(password);
    dialog->accept();
  });
}

// Closes the next message box with OK and keeps its text.
void answer_box(QString* text) {
  answer_next_modal([text](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    *text = box->text();
    box->accept();
  });
}

// What an input method sends: a conversion still open (pre-edit), and the
// text it commits, which closes the conversion.
void preedit(QWidget* w, const QString& text) {
  QInputMethodEvent e(text, {});
  QApplication::sendEvent(w, &e);
}
void commit(QWidget* w, const QString& text) {
  QInputMethodEvent e;
  e.setCommitString(text);
  QApplication::sendEvent(w, &e);
}
void press_enter(QWidget* w) {
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(w, &enter);
}

// Lets the window's event loop run until no dialog or box is open and
// nothing the set-up started (a search, a key being made) is under way.
void settle(MainWindow& f) {
  QElapsedTimer t;
  t.start();
  do QApplication::processEvents(QEventLoop::AllEvents, 10);
  while ((QApplication::activeModalWidget() || f.setup_page().waiting()) && t.elapsed() < 20000);
}

// A button pressed as the player presses it, and what it sets off, to its end.
void press(MainWindow& f, const char* button) {
  testing::child<QPushButton>(f, button).click();
  settle(f);
}

bool wait_for(const std::function<bool()>& done, int ms = 8000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class SessionWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qt_app();
    port_ = testing::free_port();
    qputenv("TARVIK_PORT", QByteArray::number(port_));
    dir_ = std::filesystem::temp_directory_path() / ("tarvik-session-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    // A box or prompt that nothing answers (a step before it went wrong)
    // would wait forever: it fails the test and is closed instead.
    watchdog_.setInterval(250);
    QObject::connect(&watchdog_, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (w != modal_) {
        modal_ = w;
        modal_since_.start();
      } else if (w && modal_since_.elapsed() > 15000) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ADD_FAILURE() << "a modal window nobody answered: " << (box ? box->text() : w->windowTitle()).toStdString();
        if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
        modal_ = nullptr;
      }
    });
    watchdog_.start();
  }
  void TearDown() override {
    watchdog_.stop();
    forms_.clear();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  MainWindow& open_form(const QString& name) {
    forms_.push_back(std::make_unique<MainWindow>());
    MainWindow& f = *forms_.back();
    f.start();
    child<QLineEdit>(f, "setup_name_edit").setText(name);
    return f;
  }
  QString address() const { return QString("127.0.0.1:%1").arg(port_); }
  // A window that creates the session, and one that joins it by address.
  MainWindow& enter_as_host(const QString& name) {
    MainWindow& f = open_form(name);
    answer_prompt(QString());
    press(f, "provider_ok_button");
    press(f, "session_ok_button");
    EXPECT_TRUE(f.joined());
    return f;
  }
  MainWindow& enter_by_address(const QString& name) {
    MainWindow& f = open_form(name);
    answer_prompt(address());
    press(f, "provider_ok_button");
    EXPECT_EQ(child<QListWidget>(f, "session_list").count(), 1);
    press(f, "session_ok_button");
    EXPECT_TRUE(f.joined());
    return f;
  }
  // What the address dialog offers as the invite link: the link its
  // button copies (empty when the button is off) and the line under it.
  struct OfferedLink {
    QString link;
    QString note;
  };
  static OfferedLink offered_link(MainWindow& f) {
    child<QAction>(f, "share_address_action").trigger();
    // By name: the dialog classes have no meta-object of their own, so a
    // lookup by type would take any dialog of the window.
    auto& dialog = child<QDialog>(f, "share_address_dialog");
    OfferedLink offered{{}, child<QLabel>(dialog, "invite_note").text()};
    QGuiApplication::clipboard()->clear();
    auto& copy = child<QPushButton>(dialog, "invite_copy");
    if (copy.isEnabled()) {
      copy.click();
      offered.link = QGuiApplication::clipboard()->text();
    }
    dialog.reject();
    settle(f);
    return offered;
  }
  static QString last_line(const MainWindow& f) {
    const QStringList lines = child<QPlainTextEdit>(f, "chat_log").toPlainText().split('\n');
    return lines.isEmpty() ? QString() : lines.back();
  }

  int port_ = 0;
  QTimer watchdog_;
  QWidget* modal_ = nullptr;
  QElapsedTimer modal_since_;
  std::filesystem::path dir_, old_;
  std::vector<std::unique_ptr<MainWindow>> forms_;
};

TEST_F(SessionWindows, TheProviderIsListedAndNothingHappensWithoutOne) {
  MainWindow& f = open_form("taro");
  ASSERT_EQ(child<QComboBox>(f, "provider_box").count(), 1);
  EXPECT_EQ(child<QComboBox>(f, "provider_box").currentIndex(), 0);
  child<QComboBox>(f, "provider_box").setCurrentIndex(-1);
  press(f, "provider_ok_button");
  EXPECT_TRUE(child<QLineEdit>(f, "setup_name_edit").isEnabled());
  EXPECT_TRUE(child<QPushButton>(f, "provider_ok_button").isEnabled());
  EXPECT_FALSE(child<QPushButton>(f, "session_ok_button").isEnabled());
}

TEST_F(SessionWindows, AnEmptyNameIsRefusedWithABox) {
  MainWindow& f = open_form("");
  QString text;
  answer_box(&text);
  press(f, "provider_ok_button");
  EXPECT_EQ(text, QString("名前を入力してください。"));
  EXPECT_TRUE(child<QLineEdit>(f, "setup_name_edit").isEnabled());
  EXPECT_FALSE(child<QPushButton>(f, "session_ok_button").isEnabled());
}

TEST_F(SessionWindows, ACancelledPromptGoesBackToNameAndProvider) {
  MainWindow& f = open_form("taro");
  answer_prompt(std::nullopt);
  press(f, "provider_ok_button");
  EXPECT_TRUE(child<QLineEdit>(f, "setup_name_edit").isEnabled());
  EXPECT_TRUE(child<QPushButton>(f, "provider_ok_button").isEnabled());
  EXPECT_TRUE(child<QComboBox>(f, "provider_box").isEnabled());
  EXPECT_EQ(child<QComboBox>(f, "provider_box").count(), 1);
  EXPECT_FALSE(child<QPushButton>(f, "session_ok_button").isEnabled());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(SessionWindows, CreateJoinAndChat) {
  // The first player finds nobody and creates the session.
  MainWindow& a = open_form("akira");
  answer_prompt(QString());
  press(a, "provider_ok_button");
  EXPECT_FALSE(child<QLineEdit>(a, "setup_name_edit").isEnabled());
  EXPECT_FALSE(child<QComboBox>(a, "provider_box").isEnabled());
  EXPECT_EQ(child<QListWidget>(a, "session_list").count(), 0);
  EXPECT_TRUE(child<QRadioButton>(a, "host_radio").isChecked());
  EXPECT_FALSE(child<QListWidget>(a, "session_list").isEnabled());
  EXPECT_FALSE(child<QRadioButton>(a, "host_radio").isHidden());
  EXPECT_FALSE(child<QRadioButton>(a, "join_radio").isHidden());
  EXPECT_TRUE(child<QPushButton>(a, "session_ok_button").isEnabled());
  press(a, "session_ok_button");
  EXPECT_EQ(a.windowTitle(), QString("待合室 1/ 50　HOST　p:       0"));
  EXPECT_EQ(child<QLineEdit>(a, "player_count_box").text(), "1");
  EXPECT_EQ(child<QLineEdit>(a, "points_box").text(), "0");
  EXPECT_EQ(last_line(a), QString("akira　さん、いらっしゃい♪"));
  EXPECT_TRUE(a.joined());

  // The second finds it by address; "クライアント" without a session is refused.
  MainWindow& b = open_form("bunta");
  answer_prompt(address());
  press(b, "provider_ok_button");
  ASSERT_EQ(child<QListWidget>(b, "session_list").count(), 1);
  EXPECT_EQ(child<QListWidget>(b, "session_list").item(0)->text(), QString("Ｔａｒｖｉｋ♪V e r 3.0 "));
  EXPECT_TRUE(child<QRadioButton>(b, "join_radio").isChecked());
  EXPECT_TRUE(child<QListWidget>(b, "session_list").isEnabled());
  child<QRadioButton>(b, "host_radio").click();
  EXPECT_FALSE(child<QListWidget>(b, "session_list").isEnabled());
  child<QRadioButton>(b, "join_radio").click();
  EXPECT_TRUE(child<QListWidget>(b, "session_list").isEnabled());
  child<QListWidget>(b, "session_list").clearSelection();
  child<QListWidget>(b, "session_list").setCurrentRow(-1);
  QString refused;
  answer_box(&refused);
  press(b, "session_ok_button");
  EXPECT_EQ(refused, QString("セッションを選択してください。"));
  EXPECT_FALSE(b.joined());
  child<QListWidget>(b, "session_list").setCurrentRow(0);
  press(b, "session_ok_button");
  ASSERT_TRUE(b.joined());
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 2/"); }));
  EXPECT_EQ(b.windowTitle(), QString("待合室 2/ 50　p:       0"));

  // Enter anywhere in the window sends the chat line.
  child<QLineEdit>(b, "chat_line").setText("やあ");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(&child<QLineEdit>(b, "chat_line"), &enter);
  EXPECT_EQ(last_line(b), QString("bunta>やあ"));
  EXPECT_TRUE(child<QLineEdit>(b, "chat_line").text().isEmpty());
  ASSERT_TRUE(wait_for([&] { return last_line(a) == QString("bunta>やあ"); }));
  // An empty line sends nothing.
  press(b, "send_button");
  EXPECT_EQ(last_line(b), QString("bunta>やあ"));

  // The chat line holds no more than can be sent and shown: 255 - 6 bytes.
  child<QLineEdit>(b, "chat_line").setText(QString(300, 'x'));
  EXPECT_EQ(child<QLineEdit>(b, "chat_line").text().size(), 249);
  child<QLineEdit>(b, "chat_line").setText(QString(200, QChar(0x3042)));  // "あ", two bytes each
  EXPECT_EQ(child<QLineEdit>(b, "chat_line").text().size(), 124);
  press(b, "send_button");
  ASSERT_TRUE(wait_for([&] { return last_line(a).startsWith("bunta>あ"); }));
  EXPECT_EQ(last_line(a), "bunta>" + QString(124, QChar(0x3042)));
}

TEST_F(SessionWindows, AMessageWaitsWhileAUserActionHasABoxOpen) {
  MainWindow& a = enter_as_host("akira");
  MainWindow& b = enter_by_address("bunta");
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 2/"); }));

  // While a's box awaits its answer, b's chat line reaches a's session and
  // its notification comes to the window's event loop: the line must wait.
  QString inside = "not reached";
  answer_next_modal([&](QWidget* box) {
    child<QLineEdit>(b, "chat_line").setText("hello");
    child<QPushButton>(b, "send_button").click();
    QTimer::singleShot(700, [&, box] {
      inside = last_line(a);
      static_cast<QMessageBox*>(box)->accept();
    });
  });
  a.core().lounge.inbox().run_action([&] {
    a.core().ctx.timeline.ask("確認", "テスト", MsgIcon::Question, MsgButtons::OkCancel, nullptr);
  });
  settle(a);
  EXPECT_EQ(inside, QString("akira　さん、いらっしゃい♪"));
  // Handled as soon as the box was answered.
  EXPECT_EQ(last_line(a), QString("bunta>hello"));
}

TEST_F(SessionWindows, ALostSessionSaysSoAndGoesBackToTheSetUp) {
  MainWindow& a = enter_as_host("akira");
  MainWindow& b = enter_by_address("bunta");
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 2/"); }));
  child<QLineEdit>(b, "chat_line").setText("half typed");

  // What the session's "lost" message sets off on b.
  QString text;
  answer_box(&text);
  b.session_lost();
  settle(b);
  EXPECT_EQ(text, QString("待合室との接続が切れました。\nもう一度セッションを選んでください。"));

  // The set-up as at start, the name kept.
  EXPECT_FALSE(b.joined());
  EXPECT_EQ(b.windowTitle(), QString("詳細設定"));
  EXPECT_FALSE(child<QGroupBox>(b, "name_group").isHidden());
  EXPECT_FALSE(child<QFrame>(b, "chat_panel").isVisibleTo(&b));
  EXPECT_TRUE(child<QLineEdit>(b, "setup_name_edit").isEnabled());
  EXPECT_EQ(child<QLineEdit>(b, "setup_name_edit").text(), QString("bunta"));
  EXPECT_TRUE(child<QPushButton>(b, "provider_ok_button").isEnabled());
  EXPECT_TRUE(child<QComboBox>(b, "provider_box").isEnabled());
  EXPECT_EQ(child<QComboBox>(b, "provider_box").count(), 1);
  EXPECT_EQ(child<QListWidget>(b, "session_list").count(), 0);
  EXPECT_TRUE(child<QRadioButton>(b, "host_radio").isHidden());
  EXPECT_TRUE(child<QRadioButton>(b, "host_radio").isChecked());
  EXPECT_FALSE(child<QPushButton>(b, "session_ok_button").isEnabled());
  EXPECT_FALSE(child<QAction>(b, "full_screen_action").isVisible());
  EXPECT_TRUE(child<QPlainTextEdit>(b, "chat_log").toPlainText().isEmpty());
  EXPECT_TRUE(child<QLineEdit>(b, "chat_line").text().isEmpty());
  EXPECT_FALSE(b.frame_drawn());
  const Context& core = b.core().ctx;
  EXPECT_EQ(core.own_name, "bunta");
  EXPECT_EQ(core.own_dpid, 0u);
  EXPECT_FALSE(core.hosts_session);
  EXPECT_EQ(core.player_count, 0);
  EXPECT_EQ(core.sp.points, 0);
  EXPECT_FALSE(core.input_ready);
  // It left the session: the others see it go.
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 1/"); }));

  // And it can search and join again.
  answer_prompt(address());
  press(b, "provider_ok_button");
  ASSERT_EQ(child<QListWidget>(b, "session_list").count(), 1);
  press(b, "session_ok_button");
  ASSERT_TRUE(b.joined());
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 2/"); }));
  EXPECT_EQ(b.windowTitle(), QString("待合室 2/ 50　p:       0"));
  child<QLineEdit>(b, "chat_line").setText("back again");
  press(b, "send_button");
  ASSERT_TRUE(wait_for([&] { return last_line(a) == QString("bunta>back again"); }));
}

TEST_F(SessionWindows, TheNameBoxHoldsFourteenBytesAndOkEntersTheFirstWord) {
  struct Case {
    const char* typed;
    const char* shown;    // in the box once typed
    const char* entered;  // the name in the lounge after ＯＫ
  };
  const Case cases[] = {
      {"abcdefghijklmnopqrst", "abcdefghijklmn", "abcdefghijklmn"},
      {"一二三四五六七八九十", "一二三四五六七", "一二三四五六七"},
      {"ab一二三四五六七", "ab一二三四五六", "ab一二三四五六"},  // no kanji cut in half
      {"Taro Yamada", "Taro Yamada", "Taro"},
      {"  花子 さん", "  花子 さん", "花子"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    MainWindow& f = open_form("");
    child<QLineEdit>(f, "setup_name_edit").setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(child<QLineEdit>(f, "setup_name_edit").text(), QString::fromUtf8(c.shown));
    answer_prompt(std::nullopt);  // the search is not the point here
    press(f, "provider_ok_button");
    EXPECT_EQ(f.core().ctx.own_name, sjis::from_utf8(c.entered));
    EXPECT_EQ(child<QLineEdit>(f, "setup_name_edit").text(), QString::fromUtf8(c.entered));
    forms_.clear();
  }
}

TEST_F(SessionWindows, ANameOfBlanksIsRefusedLikeAnEmptyOne) {
  for (const char* blanks : {"", "   ", "　　", " \t　"}) {
    SCOPED_TRACE(blanks);
    MainWindow& f = open_form(QString::fromUtf8(blanks));
    QString text;
    answer_box(&text);
    press(f, "provider_ok_button");
    EXPECT_EQ(text, QString("名前を入力してください。"));
    EXPECT_TRUE(child<QLineEdit>(f, "setup_name_edit").isEnabled());
    EXPECT_FALSE(std::filesystem::exists("name.det"));
    forms_.clear();
  }
}

TEST_F(SessionWindows, EnterReachesTheSetUpsControls) {
  MainWindow& f = open_form("taro");
  int returns = 0;
  QObject::connect(&child<QLineEdit>(f, "setup_name_edit"), &QLineEdit::returnPressed, [&] { ++returns; });
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(&child<QLineEdit>(f, "setup_name_edit"), &enter);
  EXPECT_EQ(returns, 1);
  EXPECT_TRUE(child<QPlainTextEdit>(f, "chat_log").toPlainText().isEmpty());
}

TEST_F(SessionWindows, EnterDuringAConversionCommitsItAndTheNextEnterSends) {
  MainWindow& a = enter_as_host("akira");
  MainWindow& b = enter_by_address("bunta");
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 2/"); }));
  const QString before = last_line(b);

  commit(&child<QLineEdit>(b, "chat_line"), "やあ、");
  preedit(&child<QLineEdit>(b, "chat_line"), "こんにちは");
  EXPECT_EQ(child<QLineEdit>(b, "chat_line").text(), QString("やあ、"));  // the pre-edit is not text yet
  press_enter(&child<QLineEdit>(b, "chat_line"));
  EXPECT_EQ(last_line(b), before);
  EXPECT_EQ(child<QLineEdit>(b, "chat_line").text(), QString("やあ、"));
  commit(&child<QLineEdit>(b, "chat_line"), "今日は");
  EXPECT_EQ(child<QLineEdit>(b, "chat_line").text(), QString("やあ、今日は"));
  press_enter(&child<QLineEdit>(b, "chat_line"));
  EXPECT_EQ(last_line(b), QString("bunta>やあ、今日は"));
  EXPECT_TRUE(child<QLineEdit>(b, "chat_line").text().isEmpty());
  ASSERT_TRUE(wait_for([&] { return last_line(a) == QString("bunta>やあ、今日は"); }));

  // A conversion given up (the pre-edit emptied) gives Enter back to the line.
  child<QLineEdit>(b, "chat_line").setText("ok");
  preedit(&child<QLineEdit>(b, "chat_line"), "k");
  preedit(&child<QLineEdit>(b, "chat_line"), "");
  press_enter(&child<QLineEdit>(b, "chat_line"));
  EXPECT_EQ(last_line(b), QString("bunta>ok"));
}

TEST_F(SessionWindows, ACommitIsKeptWholeOrCutAtACharacterAtTheChatLimit) {
  MainWindow& b = enter_as_host("bunta");
  // The chat line holds 255 - 6 = 249 bytes after "bunta>".
  struct Case {
    int xs;             // bytes already typed
    const char* kept;   // of the commit "漢字"
  };
  const Case cases[] = {{200, "漢字"}, {245, "漢字"}, {246, "漢"}, {247, "漢"}, {248, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xs);
    child<QLineEdit>(b, "chat_line").setText(QString(c.xs, 'x'));
    preedit(&child<QLineEdit>(b, "chat_line"), "かんじ");
    EXPECT_EQ(child<QLineEdit>(b, "chat_line").text(), QString(c.xs, 'x'));
    commit(&child<QLineEdit>(b, "chat_line"), "漢字");
    EXPECT_EQ(child<QLineEdit>(b, "chat_line").text(), QString(c.xs, 'x') + QString::fromUtf8(c.kept));
  }
  // A commit in the middle of the line is what gets cut, not the line's end.
  child<QLineEdit>(b, "chat_line").setText(QString(245, 'x') + "yz");
  child<QLineEdit>(b, "chat_line").setCursorPosition(245);
  commit(&child<QLineEdit>(b, "chat_line"), "漢字");
  EXPECT_EQ(child<QLineEdit>(b, "chat_line").text(), QString(245, 'x') + QString("漢yz"));
  EXPECT_EQ(child<QLineEdit>(b, "chat_line").cursorPosition(), 246);
}

TEST_F(SessionWindows, WhatCp932CannotHoldShowsInTheBoxAndGoesAsAQuestionMark) {
  MainWindow& a = enter_as_host("akira");
  MainWindow& b = enter_by_address("bunta");
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 2/"); }));
  commit(&child<QLineEdit>(b, "chat_line"), QString::fromUtf8("a😀b"));
  EXPECT_EQ(child<QLineEdit>(b, "chat_line").text(), QString::fromUtf8("a😀b"));
  press_enter(&child<QLineEdit>(b, "chat_line"));
  EXPECT_EQ(b.core().ctx.sp.chat_text(), "a?b");
  EXPECT_EQ(last_line(b), QString("bunta>a?b"));
  ASSERT_TRUE(wait_for([&] { return last_line(a) == QString("bunta>a?b"); }));

  // The name box: shown as typed, entered and saved with the stand-in.
  MainWindow& c = open_form("");
  commit(&child<QLineEdit>(c, "setup_name_edit"), QString::fromUtf8("😀花子"));
  EXPECT_EQ(child<QLineEdit>(c, "setup_name_edit").text(), QString::fromUtf8("😀花子"));
  answer_prompt(std::nullopt);
  press(c, "provider_ok_button");
  EXPECT_EQ(c.core().ctx.own_name, sjis::from_utf8("?花子"));
}

TEST_F(SessionWindows, TheNameBoxTakesConversionsWithinFourteenBytes) {
  MainWindow& f = open_form("");
  int returns = 0;
  QObject::connect(&child<QLineEdit>(f, "setup_name_edit"), &QLineEdit::returnPressed, [&] { ++returns; });
  preedit(&child<QLineEdit>(f, "setup_name_edit"), "やまだ");
  press_enter(&child<QLineEdit>(f, "setup_name_edit"));
  EXPECT_EQ(returns, 0);
  commit(&child<QLineEdit>(f, "setup_name_edit"), "山田");
  EXPECT_EQ(child<QLineEdit>(f, "setup_name_edit").text(), QString("山田"));
  commit(&child<QLineEdit>(f, "setup_name_edit"), "太郎花子さん");  // 12 more bytes: 10 fit
  EXPECT_EQ(child<QLineEdit>(f, "setup_name_edit").text(), QString("山田太郎花子さ"));
  press_enter(&child<QLineEdit>(f, "setup_name_edit"));
  EXPECT_EQ(returns, 1);
  // An emoji is one byte ("?") of the name, and is never cut in half.
  child<QLineEdit>(f, "setup_name_edit").setText("abcdefghijklm");
  commit(&child<QLineEdit>(f, "setup_name_edit"), QString::fromUtf8("😀"));
  EXPECT_EQ(child<QLineEdit>(f, "setup_name_edit").text(), QString::fromUtf8("abcdefghijklm😀"));
  commit(&child<QLineEdit>(f, "setup_name_edit"), QString::fromUtf8("😀"));
  EXPECT_EQ(child<QLineEdit>(f, "setup_name_edit").text(), QString::fromUtf8("abcdefghijklm😀"));
}


// --- invite links ---

TEST_F(SessionWindows, ADrawnKeysLinkIsCopiedAndJoinsWithoutAPrompt) {
  MainWindow& a = open_form("akira");
  answer_prompt(QString());
  press(a, "provider_ok_button");
  EXPECT_FALSE(child<QCheckBox>(a, "draw_key_check").isHidden());
  child<QLineEdit>(a, "host_password").setText("typed");
  child<QCheckBox>(a, "draw_key_check").click();
  EXPECT_FALSE(child<QLineEdit>(a, "host_password").isEnabled()) << "the drawn key takes the password's place";
  press(a, "session_ok_button");
  ASSERT_TRUE(a.joined());
  ASSERT_TRUE(a.core().lounge_key);

  // The address dialog's invite link, copied with its button.
  const OfferedLink offered = offered_link(a);
  const QString link = offered.link;
  EXPECT_NE(offered.note.indexOf("誰でも"), -1);
  const invite::LinkReading read = invite::read_link(link.toStdString());
  ASSERT_TRUE(read.link) << link.toStdString();
  ASSERT_TRUE(read.link->key);
  EXPECT_EQ(*read.link->key, *a.core().lounge_key);

  // Another window takes it from the set-up: in, with no list, box or prompt.
  MainWindow& b = open_form("bunta");
  b.take_invite(link);
  bool prompted = false;
  ASSERT_TRUE(wait_for([&] {
    prompted = prompted || QApplication::activeModalWidget() != nullptr;
    return b.joined();
  }));
  EXPECT_FALSE(prompted);
  EXPECT_EQ(child<QListWidget>(b, "session_list").count(), 0);
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 2/ 50"); }));

  // In a lounge, a link asks first; "キャンセル" keeps the player where it is.
  QString asked;
  answer_next_modal([&asked](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    asked = box->text();
    box->reject();
  });
  b.take_invite(link);
  settle(b);
  EXPECT_NE(asked.indexOf("移りますか"), -1) << asked.toStdString();
  EXPECT_TRUE(b.joined());

  // Back in the set-up, the key is gone with the lounge.
  a.back_to_setup();
  EXPECT_FALSE(a.core().lounge_key);

  // b hosts now and holds the key from the link it came by: its own link
  // carries it, and takes the next player in.
  ASSERT_TRUE(wait_for([&] { return b.core().lounge.hosting(); }, 20000));
  QString next_link;
  ASSERT_TRUE(wait_for([&] { return !(next_link = offered_link(b).link).isEmpty(); }));
  const invite::LinkReading next = invite::read_link(next_link.toStdString());
  ASSERT_TRUE(next.link && next.link->key);
  EXPECT_EQ(*next.link->key, *read.link->key);
  MainWindow& c = open_form("chihiro");
  c.take_invite(next_link);
  ASSERT_TRUE(wait_for([&] { return c.joined(); }));
  ASSERT_TRUE(wait_for([&] { return b.windowTitle().startsWith("待合室 2/ 50"); }));
}

TEST_F(SessionWindows, WithoutALinkTheAddressDialogSaysWhy) {
  const QString typed_note = "パスワードを入力した待合室では、パスワードを守るため招待リンクを作りません。";
  MainWindow& a = open_form("akira");
  answer_prompt(QString());
  press(a, "provider_ok_button");
  child<QLineEdit>(a, "host_password").setText("himitsu");
  press(a, "session_ok_button");
  ASSERT_TRUE(a.joined());
  OfferedLink offered = offered_link(a);
  EXPECT_TRUE(offered.link.isEmpty()) << "a typed password never goes into a link";
  EXPECT_EQ(offered.note, typed_note);

  MainWindow& b = open_form("bunta");
  answer_prompt(address());
  press(b, "provider_ok_button");
  ASSERT_EQ(child<QListWidget>(b, "session_list").count(), 1);
  answer_password("himitsu");
  press(b, "session_ok_button");
  ASSERT_TRUE(b.joined());
  offered = offered_link(b);
  EXPECT_TRUE(offered.link.isEmpty());
  EXPECT_EQ(offered.note, "招待リンクはこの待合室のホストだけが作れます。");

  // After a host change the new host typed the password as well.
  a.back_to_setup();
  ASSERT_TRUE(wait_for([&] { return b.core().lounge.hosting(); }, 20000));
  offered = offered_link(b);
  EXPECT_TRUE(offered.link.isEmpty());
  EXPECT_EQ(offered.note, typed_note);
}

TEST_F(SessionWindows, ABadLinkIsRefusedAndTheSetUpStaysAsItWas) {
  invite::InviteLink target;
  target.instance = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  target.ways = {{invite::WayIn::Kind::Lan, invite::Ipv4Bytes{127, 0, 0, 1}, static_cast<std::uint16_t>(port_)}};
  std::string changed = invite::write_link(target);
  changed[20] = changed[20] == 'A' ? 'B' : 'A';
  const QString expected = QString::fromUtf8(invite::refusal_text(invite::LinkRefusal::Damaged).data());

  // Opened from outside (the command line, a click), and pasted in the address box.
  for (bool pasted : {false, true}) {
    SCOPED_TRACE(pasted ? "pasted" : "opened");
    MainWindow& f = open_form("chihiro");
    QString said;
    if (pasted) answer_prompt(QString::fromStdString(changed));
    answer_box(&said);
    if (pasted)
      press(f, "provider_ok_button");
    else
      f.take_invite(QString::fromStdString(changed));
    settle(f);
    EXPECT_EQ(said, expected);
    EXPECT_FALSE(f.joined());
    EXPECT_TRUE(child<QLineEdit>(f, "setup_name_edit").isEnabled());
    EXPECT_TRUE(child<QPushButton>(f, "provider_ok_button").isEnabled());
    EXPECT_FALSE(child<QPushButton>(f, "session_ok_button").isEnabled());
    EXPECT_EQ(child<QComboBox>(f, "provider_box").count(), 1);
  }
}

TEST_F(SessionWindows, ALinkToALoungeThatIsGoneSaysSoAndLeavesTheSetUpReady) {
  invite::InviteLink gone;
  gone.instance = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  gone.ways = {{invite::WayIn::Kind::Lan, invite::Ipv4Bytes{127, 0, 0, 1}, static_cast<std::uint16_t>(port_)}};
  MainWindow& f = open_form("chihiro");
  QString said;
  answer_box(&said);
  f.take_invite(QString::fromStdString(invite::write_link(gone)));
  settle(f);
  EXPECT_EQ(said, QString::fromUtf8(link_join_refusal(net::DPERR_CONNECTIONLOST).text));
  EXPECT_FALSE(f.joined());
  // The set-up works as before: a lounge of its own.
  answer_prompt(QString());
  press(f, "provider_ok_button");
  press(f, "session_ok_button");
  EXPECT_TRUE(f.joined());
}

}  // namespace
}  // namespace tarvik
