// SPDX-License-Identifier: GPL-3.0-or-later
// The set-up controls, the address prompt and the chat controls of real
// windows (offscreen), two of them in one session over loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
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

#include "record/sjis.h"
#include "shell/host_address_dialog.h"
#include "support/ports.h"
#include "support/qt_app.h"
#include "shell/tform1.h"

namespace tarvik {
namespace {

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
  TForm1& open_form(const QString& name) {
    forms_.push_back(std::make_unique<TForm1>());
    TForm1& f = *forms_.back();
    f.FormCreate();
    f.K_E1->setText(name);
    return f;
  }
  QString address() const { return QString("127.0.0.1:%1").arg(port_); }
  // A window that creates the session, and one that joins it by address.
  TForm1& enter_as_host(const QString& name) {
    TForm1& f = open_form(name);
    answer_prompt(QString());
    f.K_B1->click();
    f.K_B2->click();
    EXPECT_TRUE(f.joined());
    return f;
  }
  TForm1& enter_by_address(const QString& name) {
    TForm1& f = open_form(name);
    answer_prompt(address());
    f.K_B1->click();
    EXPECT_EQ(f.ListBox1->count(), 1);
    f.K_B2->click();
    EXPECT_TRUE(f.joined());
    return f;
  }
  static QString last_line(const TForm1& f) {
    const QStringList lines = f.Memo1->toPlainText().split('\n');
    return lines.isEmpty() ? QString() : lines.back();
  }

  int port_ = 0;
  QTimer watchdog_;
  QWidget* modal_ = nullptr;
  QElapsedTimer modal_since_;
  std::filesystem::path dir_, old_;
  std::vector<std::unique_ptr<TForm1>> forms_;
};

TEST_F(SessionWindows, TheProviderIsListedAndNothingHappensWithoutOne) {
  TForm1& f = open_form("taro");
  ASSERT_EQ(f.ComboBox1->count(), 1);
  EXPECT_EQ(f.ComboBox1->currentIndex(), 0);
  f.ComboBox1->setCurrentIndex(-1);
  f.K_B1->click();
  EXPECT_TRUE(f.K_E1->isEnabled());
  EXPECT_TRUE(f.K_B1->isEnabled());
  EXPECT_FALSE(f.K_B2->isEnabled());
}

TEST_F(SessionWindows, AnEmptyNameIsRefusedWithABox) {
  TForm1& f = open_form("");
  QString text;
  answer_box(&text);
  f.K_B1->click();
  EXPECT_EQ(text, QString("名前を入力してください。"));
  EXPECT_TRUE(f.K_E1->isEnabled());
  EXPECT_FALSE(f.K_B2->isEnabled());
}

TEST_F(SessionWindows, ACancelledPromptGoesBackToNameAndProvider) {
  TForm1& f = open_form("taro");
  answer_prompt(std::nullopt);
  f.K_B1->click();
  EXPECT_TRUE(f.K_E1->isEnabled());
  EXPECT_TRUE(f.K_B1->isEnabled());
  EXPECT_TRUE(f.ComboBox1->isEnabled());
  EXPECT_EQ(f.ComboBox1->count(), 1);
  EXPECT_FALSE(f.K_B2->isEnabled());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(SessionWindows, CreateJoinAndChat) {
  // The first player finds nobody and creates the session.
  TForm1& a = open_form("akira");
  answer_prompt(QString());
  a.K_B1->click();
  EXPECT_FALSE(a.K_E1->isEnabled());
  EXPECT_FALSE(a.ComboBox1->isEnabled());
  EXPECT_EQ(a.ListBox1->count(), 0);
  EXPECT_TRUE(a.CheckBox1->isChecked());
  EXPECT_FALSE(a.ListBox1->isEnabled());
  EXPECT_FALSE(a.CheckBox1->isHidden());
  EXPECT_FALSE(a.CheckBox2->isHidden());
  EXPECT_TRUE(a.K_B2->isEnabled());
  a.K_B2->click();
  EXPECT_EQ(a.windowTitle(), QString("待合室 1/ 50　HOST　p:       0"));
  EXPECT_EQ(a.Edit2->text(), "1");
  EXPECT_EQ(a.Edit3->text(), "0");
  EXPECT_EQ(last_line(a), QString("akira　さん、いらっしゃい♪"));
  EXPECT_TRUE(a.joined());

  // The second finds it by address; "クライアント" without a session is refused.
  TForm1& b = open_form("bunta");
  answer_prompt(address());
  b.K_B1->click();
  ASSERT_EQ(b.ListBox1->count(), 1);
  EXPECT_EQ(b.ListBox1->item(0)->text(), QString("Ｔａｒｖｉｋ♪V e r 3.0 "));
  EXPECT_TRUE(b.CheckBox2->isChecked());
  EXPECT_TRUE(b.ListBox1->isEnabled());
  b.CheckBox1->click();
  EXPECT_FALSE(b.ListBox1->isEnabled());
  b.CheckBox2->click();
  EXPECT_TRUE(b.ListBox1->isEnabled());
  b.ListBox1->clearSelection();
  b.ListBox1->setCurrentRow(-1);
  QString refused;
  answer_box(&refused);
  b.K_B2->click();
  EXPECT_EQ(refused, QString("セッションを選択してください。"));
  EXPECT_FALSE(b.joined());
  b.ListBox1->setCurrentRow(0);
  b.K_B2->click();
  ASSERT_TRUE(b.joined());
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 2/"); }));
  EXPECT_EQ(b.windowTitle(), QString("待合室 2/ 50　p:       0"));

  // Enter anywhere in the window sends the chat line.
  b.M_Edit->setText("やあ");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(b.M_Edit, &enter);
  EXPECT_EQ(last_line(b), QString("bunta>やあ"));
  EXPECT_TRUE(b.M_Edit->text().isEmpty());
  ASSERT_TRUE(wait_for([&] { return last_line(a) == QString("bunta>やあ"); }));
  // An empty line sends nothing.
  b.M_B->click();
  EXPECT_EQ(last_line(b), QString("bunta>やあ"));

  // The chat line holds no more than can be sent and shown: 255 - 6 bytes.
  b.M_Edit->setText(QString(300, 'x'));
  EXPECT_EQ(b.M_Edit->text().size(), 249);
  b.M_Edit->setText(QString(200, QChar(0x3042)));  // "あ", two bytes each
  EXPECT_EQ(b.M_Edit->text().size(), 124);
  b.M_B->click();
  ASSERT_TRUE(wait_for([&] { return last_line(a).startsWith("bunta>あ"); }));
  EXPECT_EQ(last_line(a), "bunta>" + QString(124, QChar(0x3042)));
}

TEST_F(SessionWindows, AMessageWaitsWhileAUserActionHasABoxOpen) {
  TForm1& a = enter_as_host("akira");
  TForm1& b = enter_by_address("bunta");
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 2/"); }));

  // While a's box is open, b's chat line reaches a's session and its
  // notification runs in the box's event loop: the line must wait.
  QString inside = "not reached";
  answer_next_modal([&](QWidget* box) {
    b.M_Edit->setText("hello");
    b.M_B->click();
    QTimer::singleShot(700, [&, box] {
      inside = last_line(a);
      static_cast<QMessageBox*>(box)->accept();
    });
  });
  a.lounge().inbox().exclusive(
      [&] { a.message_box("確認", "テスト", MsgIcon::Question, MsgButtons::OkCancel); });
  EXPECT_EQ(inside, QString("akira　さん、いらっしゃい♪"));
  // Handled as soon as the action returned.
  EXPECT_EQ(last_line(a), QString("bunta>hello"));
}

TEST_F(SessionWindows, ALostSessionSaysSoAndGoesBackToTheSetUp) {
  TForm1& a = enter_as_host("akira");
  TForm1& b = enter_by_address("bunta");
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 2/"); }));
  b.M_Edit->setText("half typed");

  // What the session's "lost" message sets off on b.
  QString text;
  answer_box(&text);
  b.session_lost();
  EXPECT_EQ(text, QString("待合室との接続が切れました。\nもう一度セッションを選んでください。"));

  // The set-up as at start, the name kept.
  EXPECT_FALSE(b.joined());
  EXPECT_EQ(b.windowTitle(), QString("詳細設定"));
  EXPECT_FALSE(b.GroupBox1->isHidden());
  EXPECT_TRUE(b.m_p->isHidden());
  EXPECT_TRUE(b.K_E1->isEnabled());
  EXPECT_EQ(b.K_E1->text(), QString("bunta"));
  EXPECT_TRUE(b.K_B1->isEnabled());
  EXPECT_TRUE(b.ComboBox1->isEnabled());
  EXPECT_EQ(b.ComboBox1->count(), 1);
  EXPECT_EQ(b.ListBox1->count(), 0);
  EXPECT_TRUE(b.CheckBox1->isHidden());
  EXPECT_TRUE(b.CheckBox1->isChecked());
  EXPECT_FALSE(b.K_B2->isEnabled());
  EXPECT_FALSE(b.FULLON->isVisible());
  EXPECT_TRUE(b.Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(b.M_Edit->text().isEmpty());
  EXPECT_EQ(b.drawn_flag(), 0);
  const Context& core = b.core();
  EXPECT_EQ(core.own_name, "bunta");
  EXPECT_EQ(core.own_dpid, 0u);
  EXPECT_EQ(core.host_flag, 0);
  EXPECT_EQ(core.player_count, 0);
  EXPECT_EQ(core.sp.points, 0);
  EXPECT_EQ(core.input_ready, 0);
  // It left the session: the others see it go.
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 1/"); }));

  // And it can search and join again.
  answer_prompt(address());
  b.K_B1->click();
  ASSERT_EQ(b.ListBox1->count(), 1);
  b.K_B2->click();
  ASSERT_TRUE(b.joined());
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 2/"); }));
  EXPECT_EQ(b.windowTitle(), QString("待合室 2/ 50　p:       0"));
  b.M_Edit->setText("back again");
  b.M_B->click();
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
    TForm1& f = open_form("");
    f.K_E1->setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(f.K_E1->text(), QString::fromUtf8(c.shown));
    answer_prompt(std::nullopt);  // the search is not the point here
    f.K_B1->click();
    EXPECT_EQ(f.core().own_name, sjis::from_utf8(c.entered));
    EXPECT_EQ(f.K_E1->text(), QString::fromUtf8(c.entered));
    forms_.clear();
  }
}

TEST_F(SessionWindows, ANameOfBlanksIsRefusedLikeAnEmptyOne) {
  for (const char* blanks : {"", "   ", "　　", " \t　"}) {
    SCOPED_TRACE(blanks);
    TForm1& f = open_form(QString::fromUtf8(blanks));
    QString text;
    answer_box(&text);
    f.K_B1->click();
    EXPECT_EQ(text, QString("名前を入力してください。"));
    EXPECT_TRUE(f.K_E1->isEnabled());
    EXPECT_FALSE(std::filesystem::exists("name.det"));
    forms_.clear();
  }
}

TEST_F(SessionWindows, EnterReachesTheSetUpsControls) {
  TForm1& f = open_form("taro");
  int returns = 0;
  QObject::connect(f.K_E1, &QLineEdit::returnPressed, [&] { ++returns; });
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(f.K_E1, &enter);
  EXPECT_EQ(returns, 1);
  EXPECT_TRUE(f.Memo1->toPlainText().isEmpty());
}

TEST_F(SessionWindows, EnterDuringAConversionCommitsItAndTheNextEnterSends) {
  TForm1& a = enter_as_host("akira");
  TForm1& b = enter_by_address("bunta");
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 2/"); }));
  const QString before = last_line(b);

  commit(b.M_Edit, "やあ、");
  preedit(b.M_Edit, "こんにちは");
  EXPECT_EQ(b.M_Edit->text(), QString("やあ、"));  // the pre-edit is not text yet
  press_enter(b.M_Edit);
  EXPECT_EQ(last_line(b), before);
  EXPECT_EQ(b.M_Edit->text(), QString("やあ、"));
  commit(b.M_Edit, "今日は");
  EXPECT_EQ(b.M_Edit->text(), QString("やあ、今日は"));
  press_enter(b.M_Edit);
  EXPECT_EQ(last_line(b), QString("bunta>やあ、今日は"));
  EXPECT_TRUE(b.M_Edit->text().isEmpty());
  ASSERT_TRUE(wait_for([&] { return last_line(a) == QString("bunta>やあ、今日は"); }));

  // A conversion given up (the pre-edit emptied) gives Enter back to the line.
  b.M_Edit->setText("ok");
  preedit(b.M_Edit, "k");
  preedit(b.M_Edit, "");
  press_enter(b.M_Edit);
  EXPECT_EQ(last_line(b), QString("bunta>ok"));
}

TEST_F(SessionWindows, ACommitIsKeptWholeOrCutAtACharacterAtTheChatLimit) {
  TForm1& b = enter_as_host("bunta");
  // The chat line holds 255 - 6 = 249 bytes after "bunta>".
  struct Case {
    int xs;             // bytes already typed
    const char* kept;   // of the commit "漢字"
  };
  const Case cases[] = {{200, "漢字"}, {245, "漢字"}, {246, "漢"}, {247, "漢"}, {248, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xs);
    b.M_Edit->setText(QString(c.xs, 'x'));
    preedit(b.M_Edit, "かんじ");
    EXPECT_EQ(b.M_Edit->text(), QString(c.xs, 'x'));
    commit(b.M_Edit, "漢字");
    EXPECT_EQ(b.M_Edit->text(), QString(c.xs, 'x') + QString::fromUtf8(c.kept));
  }
  // A commit in the middle of the line is what gets cut, not the line's end.
  b.M_Edit->setText(QString(245, 'x') + "yz");
  b.M_Edit->setCursorPosition(245);
  commit(b.M_Edit, "漢字");
  EXPECT_EQ(b.M_Edit->text(), QString(245, 'x') + QString("漢yz"));
  EXPECT_EQ(b.M_Edit->cursorPosition(), 246);
}

TEST_F(SessionWindows, WhatCp932CannotHoldShowsInTheBoxAndGoesAsAQuestionMark) {
  TForm1& a = enter_as_host("akira");
  TForm1& b = enter_by_address("bunta");
  ASSERT_TRUE(wait_for([&] { return a.windowTitle().startsWith("待合室 2/"); }));
  commit(b.M_Edit, QString::fromUtf8("a😀b"));
  EXPECT_EQ(b.M_Edit->text(), QString::fromUtf8("a😀b"));
  press_enter(b.M_Edit);
  EXPECT_EQ(b.core().sp.chat_text(), "a?b");
  EXPECT_EQ(last_line(b), QString("bunta>a?b"));
  ASSERT_TRUE(wait_for([&] { return last_line(a) == QString("bunta>a?b"); }));

  // The name box: shown as typed, entered and saved with the stand-in.
  TForm1& c = open_form("");
  commit(c.K_E1, QString::fromUtf8("😀花子"));
  EXPECT_EQ(c.K_E1->text(), QString::fromUtf8("😀花子"));
  answer_prompt(std::nullopt);
  c.K_B1->click();
  EXPECT_EQ(c.core().own_name, sjis::from_utf8("?花子"));
}

TEST_F(SessionWindows, TheNameBoxTakesConversionsWithinFourteenBytes) {
  TForm1& f = open_form("");
  int returns = 0;
  QObject::connect(f.K_E1, &QLineEdit::returnPressed, [&] { ++returns; });
  preedit(f.K_E1, "やまだ");
  press_enter(f.K_E1);
  EXPECT_EQ(returns, 0);
  commit(f.K_E1, "山田");
  EXPECT_EQ(f.K_E1->text(), QString("山田"));
  commit(f.K_E1, "太郎花子さん");  // 12 more bytes: 10 fit
  EXPECT_EQ(f.K_E1->text(), QString("山田太郎花子さ"));
  press_enter(f.K_E1);
  EXPECT_EQ(returns, 1);
  // An emoji is one byte ("?") of the name, and is never cut in half.
  f.K_E1->setText("abcdefghijklm");
  commit(f.K_E1, QString::fromUtf8("😀"));
  EXPECT_EQ(f.K_E1->text(), QString::fromUtf8("abcdefghijklm😀"));
  commit(f.K_E1, QString::fromUtf8("😀"));
  EXPECT_EQ(f.K_E1->text(), QString::fromUtf8("abcdefghijklm😀"));
}

}  // namespace
}  // namespace tarvik
