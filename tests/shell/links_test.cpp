// SPDX-License-Identifier: GPL-3.0-or-later
// The Link menu, the link settings dialog, the name box and the small
// dialogs, on a real main window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

#include "record/sjis.h"
#include "shell/desktop.h"
#include "shell/about_dialog.h"
#include "shell/home_page_dialog.h"
#include "shell/link_settings_dialog.h"
#include "shell/main_window.h"
#include "shell/setup_page.h"
#include "shell/settings_files.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/widgets.h"

namespace tarvik {
namespace {

using testing::child;
using testing::read_bytes;
using testing::TempCwd;
using testing::write_bytes;

// Converts a UTF-8 literal with sjis::from_utf8, giving the same bytes that the settings files and
// the core's own_name hold, so expectations can compare against them directly.
std::string sj(const char* utf8) { return sjis::from_utf8(utf8); }

// Runs answer on the next modal window, from inside its event loop.
void when_modal(std::function<void(QWidget*)> answer) {
  // Heap timer that ticks every 5 ms; its ticks still fire inside the dialog's nested event loop.
  // It answers one modal widget, then stops and deletes itself. Until a modal widget appears, it
  // keeps polling.
  auto* t = new QTimer;
  t->setInterval(5);
  QObject::connect(t, &QTimer::timeout, [t, answer] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      // Stopped before answer runs, so a tick during any nested loop inside answer (for example
      // close) cannot call answer a second time.
      t->stop();
      t->deleteLater();
      answer(w);
    }
  });
  t->start();
}

// Lets the event loop run until no dialog or box is open any more.
void until_no_modal() {
  // Runs the loop in 10 ms slices for at most 10 s. The do-while makes at least one pass even with
  // nothing open, so pending timer ticks still run. If the box never closes, it gives up and lets
  // the following expectations fail.
  QElapsedTimer t;
  t.start();
  do QApplication::processEvents(QEventLoop::AllEvents, 10);
  while (QApplication::activeModalWidget() && t.elapsed() < 10000);
}

// Each test runs in a fresh working directory held by cwd_. The desktop hooks are swapped for
// recorders, so addresses and programs land in opened_ and started_ and nothing is launched.
class LinkWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qt_app();
    // Both lambdas capture this. TearDown clears them, so no hook outlives the fixture. The
    // program starter always reports success.
    desktop::set_url_opener([this](const QString& a) { opened_.push_back(a); });
    desktop::set_program_starter([this](const QString& p, const QStringList&) {
      started_.push_back(p);
      return true;
    });
  }
  void TearDown() override {
    desktop::set_url_opener({});
    desktop::set_program_starter({});
    // The window is destroyed here, before the members (cwd_ included) are, so it goes while the
    // test directory is still current.
    form_.reset();
  }
  // The program starting in the current directory.
  MainWindow& start() {
    form_ = std::make_unique<MainWindow>();
    form_->start();
    // Raw pointers into the window's own children. They are valid only until form_ is reset.
    about_ = &child<AboutDialog>(*form_, "about_dialog");
    home_page_ = &child<HomePageDialog>(*form_, "home_page_dialog");
    links_ = &child<LinkSettingsDialog>(*form_, "link_settings_dialog");
    return *form_;
  }
  // The player picks link n (1..5) in the dialog's number box.
  void choose(int n) {
    QComboBox& box = child<QComboBox>(*links_, "link_number_box");
    box.setCurrentIndex(n - 1);
    // setCurrentIndex never emits activated, so it is emitted by hand, as a player's pick would
    // emit it. The dialog's switching of links is checked through this signal.
    emit box.activated(n - 1);
  }
  QLineEdit& title_edit() { return child<QLineEdit>(*links_, "link_title_edit"); }
  QLineEdit& address_edit() { return child<QLineEdit>(*links_, "link_address_edit"); }
  void press(const char* button) { child<QPushButton>(*links_, button).click(); }
  void menu(const char* item) { child<QAction>(*form_, item).trigger(); }
  // Builds the object names link_action_1 to link_action_5.
  void open_link(int n) { menu(("link_action_" + std::to_string(n)).c_str()); }
  QString caption(int n) const { return child<QAction>(*form_, ("link_action_" + std::to_string(n)).c_str()).text(); }
  // The window's in-memory links, indexed 0 to 4. Tests read the file separately with load_links.
  const settings::Links& links() const { return form_->settings().links(); }

  // Declared before form_, so it is destroyed after it.
  TempCwd cwd_{"links"};
  std::unique_ptr<MainWindow> form_;
  AboutDialog* about_ = nullptr;
  HomePageDialog* home_page_ = nullptr;
  LinkSettingsDialog* links_ = nullptr;
  std::vector<QString> opened_;
  std::vector<QString> started_;
};

TEST_F(LinkWindow, StoredNameAndLinksShowAtStart) {
  // The name line holds two words, and only the first, 花子, is expected back. The link file gives
  // link 1 as a title line followed by an address line. Link 2 is absent, so its caption falls
  // back to No_Link.
  write_bytes(settings::kNameFile, sj("花子 さん") + "\r\n");
  write_bytes(settings::kLinkFile, sj("日記") + "\r\nhttp://a.example/\r\n");
  MainWindow& f = start();
  EXPECT_EQ(child<QLineEdit>(f, "setup_name_edit").text(), QString("花子"));
  EXPECT_EQ(f.core().ctx.own_name, sj("花子"));
  EXPECT_EQ(caption(1), QString("日記"));
  EXPECT_EQ(caption(2), QString("No_Link"));
}

TEST_F(LinkWindow, NameSaveKeepsTheFirst14BytesAndLoadTheFirstWord) {
  MainWindow& f = start();
  // "Taro Yamada" is 11 bytes, so the whole text is written. Loading stops at the space and yields
  // "Taro" for both the edit box and the core.
  child<QLineEdit>(f, "setup_name_edit").setText("Taro Yamada");
  f.setup_page().save_name();
  f.setup_page().load_name();
  EXPECT_EQ(read_bytes(settings::kNameFile), "Taro Yamada\r\n");
  EXPECT_EQ(child<QLineEdit>(f, "setup_name_edit").text(), QString("Taro"));
  EXPECT_EQ(f.core().ctx.own_name, "Taro");
}

TEST_F(LinkWindow, LinkMenuOpensAddressesButNotEmptyLinks) {
  // With no link file, link 1 carries the default board address and link 2 is empty. A single
  // opener call therefore shows the empty link was skipped.
  start();
  open_link(1);
  open_link(2);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], QString("http://lumo.example.com/bbs/"));
}

TEST_F(LinkWindow, EditorStartsOnLinkOneWithACopy) {
  start();
  // The editor opens on link 1 and works on a copy. Typing into the title box leaves
  // settings().links() untouched.
  menu("edit_links_action");
  EXPECT_TRUE(links_->isVisible());
  EXPECT_FALSE(links_->isModal()) << "the main window stays usable";
  EXPECT_EQ(child<QComboBox>(*links_, "link_number_box").currentIndex(), 0);
  EXPECT_EQ(title_edit().text(), QString("Ｌｕｍｏ掲示板"));
  EXPECT_EQ(address_edit().text(), QString("http://lumo.example.com/bbs/"));
  title_edit().setText("changed");
  EXPECT_EQ(links().title[0], sj("Ｌｕｍｏ掲示板")) << "only OK hands the edits back";
}

TEST_F(LinkWindow, EditsFollowTheNumberBoxAndOkSavesThemAll) {
  start();
  menu("edit_links_action");
  // Link 2 is edited, then link 4, then link 2 is selected again. The box must show link 2's
  // earlier text, so each link keeps its own working entry.
  choose(2);
  title_edit().setText("Two");
  address_edit().setText("http://two.example/");
  choose(4);
  title_edit().setText("Four");
  choose(2);
  EXPECT_EQ(title_edit().text(), QString("Two")) << "the working copy remembers link 2";
  press("link_ok_button");
  EXPECT_FALSE(links_->isVisible());
  EXPECT_EQ(caption(2), QString("Two"));
  EXPECT_EQ(caption(4), QString("Four"));
  // Index 1 is link 2. OK updated memory, the menu captions and the file together.
  EXPECT_EQ(links().address[1], "http://two.example/");
  settings::Links on_disk;
  // Loaded into a separate struct, so this checks the bytes on disk and not the window's copy.
  // Link 1 keeps its default.
  ASSERT_TRUE(settings::load_links(settings::kLinkFile, on_disk));
  EXPECT_EQ(on_disk.title[1], "Two");
  EXPECT_EQ(on_disk.title[3], "Four");
  EXPECT_EQ(on_disk.title[0], sj("Ｌｕｍｏ掲示板"));
}

TEST_F(LinkWindow, ClearThenOkEmptiesTheLink) {
  start();
  menu("edit_links_action");
  choose(3);
  title_edit().setText("Three");
  address_edit().setText("http://three.example/");
  press("link_ok_button");
  menu("edit_links_action");
  choose(3);
  press("link_clear_button");
  EXPECT_EQ(title_edit().text(), QString("No_Link"));
  EXPECT_EQ(address_edit().text(), QString("http://"));
  press("link_ok_button");
  EXPECT_EQ(caption(3), QString("No_Link"));
  open_link(3);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(LinkWindow, CancelLeavesMenuAndFileAlone) {
  start();
  // Written first so the file exists and its exact bytes can be compared after Cancel.
  form_->settings().save_links();
  const std::string before = read_bytes(settings::kLinkFile);
  menu("edit_links_action");
  title_edit().setText("Edited");
  // Edits to two links, all dropped by Cancel: neither caption changes and the file is
  // byte-for-byte the same.
  choose(5);
  title_edit().setText("Five");
  press("link_cancel_button");
  EXPECT_FALSE(links_->isVisible());
  EXPECT_EQ(caption(1), QString("Ｌｕｍｏ掲示板"));
  EXPECT_EQ(caption(5), QString("No_Link"));
  EXPECT_EQ(read_bytes(settings::kLinkFile), before);
}

TEST_F(LinkWindow, ReopeningTheEditorDropsUnsavedEdits) {
  start();
  menu("edit_links_action");
  choose(2);
  title_edit().setText("Unsaved");
  // Opening the editor again rebuilds the working copy from the saved links and puts the box back
  // on link 1.
  menu("edit_links_action");
  EXPECT_EQ(child<QComboBox>(*links_, "link_number_box").currentIndex(), 0);
  choose(2);
  EXPECT_EQ(title_edit().text(), QString("No_Link"));
}

TEST_F(LinkWindow, LinksSurviveARestart) {
  {
    start();
    menu("edit_links_action");
    choose(5);
    title_edit().setText("リンク 五");
    address_edit().setText("http://five.example/");
    press("link_ok_button");
  }
  // A restart by hand. cwd_ is not recreated, so the same directory and its link file remain.
  // opened_ is not cleared either, but nothing was opened before this point, so a size of 1 counts
  // only the open below.
  TearDown();
  SetUp();
  start();
  EXPECT_EQ(caption(5), QString("リンク 五"));
  open_link(5);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], QString("http://five.example/"));
}

TEST_F(LinkWindow, FailedLinkSaveSaysSoAndKeepsTheLinks) {
  start();
  // This happens after start(), so only the save made by OK meets the directory.
  std::filesystem::create_directory(settings::kLinkFile);  // cannot be replaced
  QString text, title;
  // Registered before the press, because the error box's exec() runs inside press().
  when_modal([&](QWidget* w) {
    title = w->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(w)) text = box->text();
    // Closing ends the box's loop, so press() returns.
    w->close();
  });
  menu("edit_links_action");
  title_edit().setText("Kept");
  press("link_ok_button");
  until_no_modal();
  EXPECT_EQ(text, QString("データ保存に失敗しました"));
  EXPECT_EQ(title, QString("書込みエラー"));
  EXPECT_EQ(caption(1), QString("Kept")) << "the program goes on with the links in memory";
}

// Fixed pixel places. A width of -1 means only the position is checked: the two labels are sized
// by their text.
TEST_F(LinkWindow, LinkDialogControlsStandWhereDrawn) {
  start();
  LinkSettingsDialog& d = *links_;
  EXPECT_EQ(d.windowTitle(), QString("Link設定"));
  EXPECT_EQ(d.size(), QSize(314, 180));
  struct Place {
    const char* name;
    int left, top, width, height;
  };
  const Place places[] = {
      {"link_number_box", 42, 26, 89, 20},     {"link_title_edit", 14, 81, 195, 20},
      {"link_address_edit", 14, 145, 285, 20}, {"link_ok_button", 221, 14, 75, 25},
      {"link_cancel_button", 221, 54, 75, 25}, {"link_clear_button", 221, 94, 75, 25},
      {"link_title_label", 18, 58, -1, -1},    {"link_address_label", 18, 122, -1, -1},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    QWidget& w = child<QWidget>(d, p.name);
    EXPECT_EQ(w.x(), p.left);
    EXPECT_EQ(w.y(), p.top);
    if (p.width >= 0) {
      EXPECT_EQ(w.size(), QSize(p.width, p.height));
    }
  }
  EXPECT_EQ(child<QPushButton>(d, "link_ok_button").text(), QString("OK"));
  EXPECT_EQ(child<QPushButton>(d, "link_cancel_button").text(), QString("キャンセル"));
  EXPECT_EQ(child<QPushButton>(d, "link_clear_button").text(), QString("クリア"));
  EXPECT_EQ(child<QLabel>(d, "link_title_label").text(), QString("◇タイトル"));
  EXPECT_EQ(child<QLabel>(d, "link_address_label").text(), QString("◇アドレス"));
  ASSERT_EQ(child<QComboBox>(d, "link_number_box").count(), 5);
  // Index 4 is the fifth entry, so five links map to items 0 to 4.
  EXPECT_EQ(child<QComboBox>(d, "link_number_box").itemText(4), QString("５"));
}

TEST_F(LinkWindow, VersionBoxHoldsTheMainWindowUntilOk) {
  MainWindow& f = start();
  // Shown so the modal box has a visible window to block.
  f.show();
  bool main_blocked = false;
  when_modal([&](QWidget* w) {
    EXPECT_EQ(w, about_);
    // Input to the main window is refused while the box is up.
    main_blocked = QApplication::activeModalWidget() == about_ &&
                   about_->windowModality() != Qt::NonModal;
    // Clicking OK from inside the box's loop ends it. until_no_modal then confirms it has gone.
    child<QPushButton>(*about_, "about_ok").click();
  });
  menu("about_action");
  until_no_modal();
  EXPECT_TRUE(main_blocked);
  EXPECT_FALSE(about_->isVisible());
  EXPECT_EQ(about_->windowTitle(), QString("バージョン情報"));
  EXPECT_EQ(about_->size(), QSize(336, 183));
  EXPECT_EQ(child<QGroupBox>(*about_, "about_group").title(), QString("Merrowプロジェクト"));
  EXPECT_EQ(child<QLabel>(*about_, "about_title").text(), QString("Tarvik♪"));
  EXPECT_EQ(child<QLabel>(*about_, "about_version").text(), QString("Ｖｅｒ　3.01"));
  EXPECT_EQ(child<QPushButton>(*about_, "about_ok").text(), QString("ＯＫ"));
  EXPECT_EQ(child<QPushButton>(*about_, "about_ok").geometry(), QRect(226, 120, 75, 25));
}

TEST_F(LinkWindow, HomePageNoticeOpensPageAndMail) {
  start();
  // The two link labels are triggered through on_click, not by mouse. Both go through the url
  // opener, page first and then mail, which fixes the order in opened_.
  when_modal([&](QWidget* w) {
    EXPECT_EQ(w, home_page_);
    child<LinkLabel>(*home_page_, "home_page_link").on_click();
    child<LinkLabel>(*home_page_, "mail_link").on_click();
    w->close();
  });
  menu("author_page_action");
  until_no_modal();
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], QString(kAuthorHomePage));
  // The mail address reaches the opener as a mailto: URL.
  EXPECT_EQ(opened_[1], QString("mailto:") + kAuthorMail);
  EXPECT_EQ(home_page_->windowTitle(), QString("ＨＰ紹介(≧▽≦)／"));
  EXPECT_EQ(home_page_->size(), QSize(352, 202));
  EXPECT_EQ(child<QLabel>(*home_page_, "home_page_request").text(), QString("おかしい所がありましたら、メールや上のＨＰの掲示板等で"));
}

// PATH set to one folder for as long as it lives.
class PathOnly {
 public:
  // Keeps the previous PATH and puts it back in the destructor. An unset PATH comes back as an
  // empty value.
  explicit PathOnly(const std::filesystem::path& dir) : old_(qgetenv("PATH")) {
    qputenv("PATH", QByteArray::fromStdString(dir.string()));
  }
  ~PathOnly() { qputenv("PATH", old_); }

 private:
  QByteArray old_;
};

// Puts an executable Hostpeek into dir.
void make_tool(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  write_bytes(dir / "Hostpeek", "#!/bin/sh\n");
  std::filesystem::permissions(dir / "Hostpeek", std::filesystem::perms::owner_all);
}

TEST_F(LinkWindow, HostpeekComesFromTheCurrentDirectoryThenFromPath) {
  // PATH holds only a folder of this test, so an installed Hostpeek cannot answer.
  const std::filesystem::path path_dir = cwd_.path() / "on-path";
  PathOnly path(path_dir);
  start();

  // PATH points at a folder that does not exist yet, so there is no tool anywhere.
  menu("hostpeek_action");
  EXPECT_TRUE(started_.empty()) << "no tool, nothing visible happens";

  make_tool(path_dir);
  menu("hostpeek_action");
  ASSERT_EQ(started_.size(), 1u);
  // The recorded program is the absolute path found on PATH.
  EXPECT_EQ(started_[0], QString::fromStdString((path_dir / "Hostpeek").string()));

  // Now both places hold a tool, and the next start must take the one in the current directory.
  make_tool(cwd_.path());
  menu("hostpeek_action");
  ASSERT_EQ(started_.size(), 2u);
  EXPECT_EQ(started_[1], QString::fromStdString((cwd_.path() / "Hostpeek").string())) << "the current directory comes first";
}

TEST(DesktopOpener, AddressesAreReadAsTheyAreMeant) {
  testing::TempCwd cwd("addresses");
  // page.html exists in the working directory. relative/page does not, and it is expected to be
  // refused.
  testing::write_bytes("page.html", "<p>");
  struct Case {
    const char* address;
    QString url;  // empty: nothing is opened
  };
  const Case cases[] = {
      {"http://ok.example/a?b=1", "http://ok.example/a?b=1"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"/usr/share/doc/index.html", "file:///usr/share/doc/index.html"},
      {"page.html", QUrl::fromLocalFile(QString::fromStdString((cwd.path() / "page.html").string())).toString()},
      {"www.example.com", "http://www.example.com"},
      {" lumo.example.com:8080/bbs/?p=2 ", "http://lumo.example.com:8080/bbs/?p=2"},
      {"No_Link", ""},
      {"relative/page", ""},
      {"www.example.com; rm -rf ~", ""},
      {"$(reboot)", ""},
      {"-n.example.com", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::vector<QString> opened;
    // A fresh recorder for each case, so one case's calls cannot count toward another.
    desktop::set_url_opener([&](const QString& u) { opened.push_back(u); });
    desktop::open_address(QString::fromUtf8(c.address));
    desktop::set_url_opener({});
    if (c.url.isEmpty()) {
      EXPECT_TRUE(opened.empty()) << opened[0].toStdString();
    } else {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0], c.url);
    }
  }
}

TEST(DesktopOpener, OnlyAbsoluteAddressesReachTheOpener) {
  std::vector<QString> opened;
  desktop::set_url_opener([&](const QString& a) { opened.push_back(a); });
  const char* cases[] = {"No_Link", "", "relative/page", "http://ok.example/a?b=1"};
  // The empty string is among the inputs, and it must not reach the opener either.
  for (const char* c : cases) desktop::open_address(QString::fromUtf8(c));
  desktop::set_url_opener({});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QString("http://ok.example/a?b=1"));
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// Saves a new name on a full disk (the write fails with EFBIG) and prints
// the box that comes up as [caption|text].
void save_name_on_a_full_disk() {
  testing::qt_app();
  MainWindow form;
  child<QLineEdit>(form, "setup_name_edit").setText("NewName");
  // Ignored so that writing past the size limit fails with EFBIG instead of killing the process
  // with SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlim_t room = limit.rlim_cur;
  // A 2-byte file limit. "NewName\r\n" is 9 bytes, so the name write cannot complete.
  limit.rlim_cur = 2;
  setrlimit(RLIMIT_FSIZE, &limit);
  // mutable because limit is changed inside. The old limit is restored first, because the death
  // test captures stderr into a file and the print would otherwise run into the same 2-byte limit.
  when_modal([limit, room](QWidget* w) mutable {
    // Room again for what the test reports (stderr is a file here).
    limit.rlim_cur = room;
    setrlimit(RLIMIT_FSIZE, &limit);
    if (auto* box = qobject_cast<QMessageBox*>(w))
      std::fprintf(stderr, "[%s|%s]\n", box->windowTitle().toStdString().c_str(),
                   box->text().toStdString().c_str());
    w->close();
  });
  form.setup_page().save_name();
  QApplication::exec();  // the box is answered, and the program ends
}

// The program ends when the name cannot be kept, after saying so; the old
// name file is left as it was.
TEST(NameSaveDeathTest, FailedNameSaveEndsTheProgramWithItsMessage) {
  // Threadsafe style re-runs the test binary for the child instead of forking a process that
  // already has a Qt application.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempCwd cwd("name-fail");
  testing::write_bytes(settings::kNameFile, "Old\r\n");
  // The brackets and the pipe are escaped because the pattern is a regex. The expected text
  // contains a newline between its two lines.
  EXPECT_EXIT(save_name_on_a_full_disk(), ::testing::ExitedWithCode(0),
              "\\[終了\\|名前の書き込みに失敗しました。\n終了します\\]");
  // Checked in the parent after the child ends: the failed save left the old file as it was.
  EXPECT_EQ(testing::read_bytes(settings::kNameFile), "Old\r\n");
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// The two ways out of the program save link.det, then name.det, then end
// with code 0. The child runs in a directory the parent watches; the order
// is the order in which the files were put in place.
void close_the_window(bool by_end_item) {
  testing::qt_app();
  // The re-run child starts in the test's own directory, so it moves to the one the parent is
  // watching.
  std::filesystem::current_path(std::getenv("TARVIK_CLOSE_DIR"));
  MainWindow form;
  form.start();
  child<QLineEdit>(form, "setup_name_edit").setText("Closer");
  if (by_end_item)
    child<QAction>(form, "end_action").trigger();
  else
    form.close();
}

// Runs once for closing the window and once for the End item.
TEST(CloseDeathTest, SavesTheLinksThenTheNameThenEndsWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool by_end_item : {false, true}) {
    SCOPED_TRACE(by_end_item ? "End" : "closing the window");
    // The child re-runs this test up to here: it must find the same directory.
    if (!std::getenv("TARVIK_CLOSE_DIR")) {
      // The directory name includes the pid, so parallel test processes do not share it. The
      // environment variable is inherited by the re-run child.
      const auto dir = std::filesystem::temp_directory_path() / ("tarvik-close-" + std::to_string(::getpid()));
      std::filesystem::create_directories(dir);
      ::setenv("TARVIK_CLOSE_DIR", dir.c_str(), 1);
    }
    const std::filesystem::path dir = std::getenv("TARVIK_CLOSE_DIR");
    // Files left by the previous pass are removed, so the watch sees only this pass.
    std::filesystem::remove(dir / settings::kLinkFile);
    std::filesystem::remove(dir / settings::kNameFile);
    // Non-blocking, so the read loop below ends when the queued events are drained instead of
    // waiting for more.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_CLOSE_WRITE is also requested, but only IN_MOVED_TO events are kept. Those are files
    // renamed into place, not files written in place.
    ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);

    EXPECT_EXIT(close_the_window(by_end_item), ::testing::ExitedWithCode(0), "");

    std::vector<std::string> placed;
    // Aligned for inotify_event, because records are read through casts of this buffer.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        // A len of 0 means the event is about the directory itself, with no file name.
        if (e->len > 0 && (e->mask & IN_MOVED_TO)) placed.emplace_back(e->name);
      }
    ::close(watch);
    // The link file must be put in place before the name file.
    EXPECT_EQ(placed, (std::vector<std::string>{settings::kLinkFile, settings::kNameFile}));
    // The name typed just before closing is what was saved.
    EXPECT_EQ(testing::read_bytes(dir / settings::kNameFile), "Closer\r\n");
  }
  // Removed once, after both passes have reused the directory.
  std::filesystem::remove_all(std::getenv("TARVIK_CLOSE_DIR"));
}

}  // namespace
}  // namespace tarvik
