// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's part of the session: the set-up controls, the chat
// controls, the end of the program, and the hand-over of received messages
// from the session's I/O thread to this thread.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "record/chat.h"
#include "record/sjis.h"
#include "shell/dialogs.h"
#include "shell/host_address_dialog.h"
#include "shell/password_dialog.h"
#include "session/lounge_key.h"
#include "shell/settings_files.h"
#include "shell/tform1.h"

namespace tarvik {
namespace {

constexpr const char* kWarningCaption = "詳細設定エラー";

// A lounge that needs a password is marked in the session list.
constexpr const char* kPrivateMark = "（鍵）";

// Runs f on a thread of its own while this one keeps the window painted
// (input waits): hosting and joining make the lounge's key, which takes a
// moment. The session is not used from here meanwhile.
int run_beside_events(const std::function<int()>& f) {
  auto result = std::async(std::launch::async, f);
  while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return result.get();
}

}  // namespace

void TForm1::dp_set() {
  lounge_.set_address_prompt([this] { return ask_host_address(); });
  lounge_.set_session_lost([this] {
    // Inside the handling of a message: the lounge goes once that is done.
    QMetaObject::invokeMethod(this, [this] { session_lost(); }, Qt::QueuedConnection);
  });
  if (int code = lounge_.dp_set()) p_end(code);
  ComboBox1->clear();
  for (const net::Provider& p : lounge_.providers()) ComboBox1->addItem(QString::fromStdString(p.name));
  if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
}

std::optional<std::string> TForm1::ask_host_address() {
  std::optional<std::string> address = HostAddressDialog::ask(this, last_host_address_);
  if (address) last_host_address_ = QString::fromStdString(*address);
  return address;
}

void TForm1::K_B1Click() {
  // The provider index must name an existing entry.
  const int provider = ComboBox1->currentIndex();
  if (provider < 0 || provider >= static_cast<int>(lounge_.providers().size())) return;
  // Blanks alone are no name either.
  if (K_E1->text().trimmed().isEmpty()) {
    message_box("名前を入力してください。", kWarningCaption, MsgIcon::Warning, MsgButtons::Ok);
    return;
  }
  name_save();
  name_load();
  // The name in the lounge is the first word of what was stored, also when
  // the file cannot be read back.
  ctx_.own_name = settings::first_word(ctx_.own_name);
  K_E1->setText(QString::fromStdString(sjis::to_utf8(ctx_.own_name)));
  K_E1->setEnabled(false);
  K_B1->setEnabled(false);

  const Lounge::SearchResult result = lounge_.search(provider);
  if (result.end_code) p_end(result.end_code);
  if (!result.searched) {
    // Back to name and provider, without a word: the prompt was cancelled
    // or the search failed.
    K_E1->setEnabled(true);
    K_B1->setEnabled(true);
    dp_set();
    return;
  }

  ListBox1->clear();
  for (const net::SessionDesc& s : lounge_.sessions()) {
    QString name = QString::fromStdU16String(s.name);
    if (s.flags & net::DPSESSION_PASSWORDREQUIRED) name += kPrivateMark;
    auto* item = new QListWidgetItem(name, ListBox1);
    item->setToolTip(QString("%1  %2/%3")
                         .arg(QString::fromStdString(s.host_address))
                         .arg(s.current_players)
                         .arg(s.max_players));
  }
  if (ListBox1->count() > 0) {
    CheckBox2->setChecked(true);
    ListBox1->setCurrentRow(0);
  } else {
    CheckBox1->setChecked(true);
  }
  ListBox1->setEnabled(CheckBox2->isChecked());
  PasswordEdit->setEnabled(CheckBox1->isChecked());
  K_B2->setEnabled(true);
  CheckBox1->show();
  CheckBox2->show();
  ComboBox1->setEnabled(false);
}

void TForm1::CheckBox1Click() {
  ListBox1->setEnabled(CheckBox2->isChecked());
  PasswordEdit->setEnabled(CheckBox1->isChecked());
}
void TForm1::CheckBox2Click() { CheckBox1Click(); }

void TForm1::K_B2Click() {
  if (CheckBox1->isChecked()) {
    std::string password = take_password(PasswordEdit);
    K_B2->setEnabled(false);
    const int code = run_beside_events([&] { return lounge_.create_session(password); });
    net::wipe(password);
    if (code) p_end(code);
  } else {
    const int row = ListBox1->currentRow();
    if (row < 0 || ListBox1->selectedItems().isEmpty()) {
      message_box("セッションを選択してください。", "セッションエラー", MsgIcon::Warning, MsgButtons::Ok);
      return;
    }
    std::string password;
    if (lounge_.needs_password(row)) {
      std::optional<std::string> typed = PasswordDialog::ask(this);
      if (!typed) return;  // cancelled: another choice may follow
      password = *typed;
      net::wipe(*typed);
    }
    K_B2->setEnabled(false);
    const int code = run_beside_events([&] { return lounge_.join_session(row, password); });
    net::wipe(password);
    if (code) {
      // A wrong password and the like: the player stays here and may try again.
      if (std::optional<EndMessage> m = join_refusal(lounge_.last_result())) {
        message_box(m->text, m->caption, m->icon, MsgButtons::Ok);
        K_B2->setEnabled(true);
        return;
      }
      p_end(code);
    }
  }

  FormF(1);
  tarvik::centre_on_screen(this);
  media_join();  // joined, "FULL ON" offered, the display set up windowed

  const int code = lounge_.open_lobby(ctx_.own_name, [this] {
    // On the session's I/O thread: only hand the news on.
    QMetaObject::invokeMethod(this, [this] { messages_waiting(); }, Qt::QueuedConnection);
  });
  if (code) p_end(code);
}

void TForm1::messages_waiting() { lounge_.inbox().notify(); }

void TForm1::session_lost() {
  if (!joined_) return;
  // Nothing of the lounge may go while a message or an action that uses it
  // is still being handled (a box or an animation of its own may be open).
  if (lounge_.inbox().busy()) {
    QTimer::singleShot(20, this, [this] { session_lost(); });
    return;
  }
  ctx_.input_ready = 0;
  const EndMessage lost = lounge_.lost_message();
  lounge_.close();  // nobody finds or reaches a lounge of ours from now on
  message_box(lost.text, lost.caption, lost.icon, MsgButtons::Ok);
  back_to_setup();
}

void TForm1::back_to_setup() {
  ctx_.input_ready = 0;
  Timer1->stop();
  Timer2->stop();  // the hall clock starts again when the player enters a hall
  if (full_screen_) {
    leave_full_screen();
    showNormal();
  }
  lounge_.reset();
  games_.reset();
  ctx_.start_afresh();
  games_.emplace(ctx_, lounge_.receiver());
  games_->start_points(0);
  games_->bingo().frames = &frames_;
  frames_.start_afresh();
  joined_ = false;
  FULLON->setVisible(false);
  Memo1->clear();
  M_Edit->clear();
  ListBox1->clear();
  ListBox1->setEnabled(true);
  CheckBox1->setChecked(true);
  K_E1->setEnabled(true);
  ComboBox1->setEnabled(true);
  FormF(0);
  tarvik::centre_on_screen(this);
  dp_set();
}

// --- chat ---

void TForm1::M_BClick() {
  lounge_.inbox().exclusive([this] { send_chat_input(); });
}

void TForm1::KeyPress(int key) {
  if (key != 13) return;
  lounge_.inbox().exclusive([this] { send_chat_input(); });
}

void TForm1::send_chat_input() {
  const QString text = M_Edit->text();
  if (text.isEmpty()) return;
  send_chat(ctx_, sjis::from_utf8(text.toStdString()));
  M_Edit->clear();
}

// --- the end ---

void TForm1::p_end(int code) {
  if (std::optional<EndMessage> m = end_message(code))
    message_box(m->text, m->caption, m->icon, MsgButtons::Ok);
  lounge_.close();
  portmap_stop();  // the router forgets our ports now, not when their lease ends
  // The process ends at once: the guard's lock goes with it.
  std::fflush(nullptr);
  std::_Exit(0);
}

int TForm1::send(const StatePacket& packet) { return lounge_.send(packet); }

}  // namespace tarvik
