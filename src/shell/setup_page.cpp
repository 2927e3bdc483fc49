// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/setup_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <chrono>
#include <future>

#include "invite/lounge_secret.h"
#include "record/sjis.h"
#include "session/lounge_key.h"
#include "shell/core.h"
#include "shell/host_address_dialog.h"
#include "shell/input_limit.h"
#include "shell/password_dialog.h"
#include "shell/settings.h"

namespace tarvik {
namespace {

constexpr const char* kWarningCaption = "詳細設定エラー";
// A lounge that needs a password is marked in the session list.
constexpr const char* kPrivateMark = "（鍵）";

template <typename W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

}  // namespace

SetupPage::SetupPage(Core& core, Settings& settings, Hooks hooks, QWidget* parent)
    : QWidget(parent), core_(core), settings_(settings), hooks_(std::move(hooks)) {
  build_name_group();
  build_provider_group();
  build_session_group();
  opening_poll_ = new QTimer(this);
  opening_poll_->setInterval(10);
  connect(opening_poll_, &QTimer::timeout, this, [this] { poll_opening(); });
}

void SetupPage::build_name_group() {
  name_group_ = named(new QGroupBox("名前を入れてね", this), "name_group");
  name_group_->setGeometry(6, 6, 296, 91);
  name_edit_ = named(new QLineEdit(name_group_), "setup_name_edit");
  name_edit_->setGeometry(20, 30, 130, 20);
  name_edit_->setText("No_name");
  // A name is 14 bytes of CP932: 14 letters, or 7 kanji. No cap on
  // characters besides: it would cut an emoji (two UTF-16 units) in half.
  name_limit_ = new InputLimit(name_edit_, [] { return std::size_t{kNameMax}; });
  // The password of a lounge this client hosts, in the name group's free room.
  host_password_label_ = named(new QLabel("パスワード", name_group_), "host_password_label");
  host_password_label_->setGeometry(20, 62, 66, 20);
  host_password_edit_ = named(new QLineEdit(name_group_), "host_password");
  host_password_edit_->setEchoMode(QLineEdit::Password);
  host_password_edit_->setToolTip("サーバーになるときのパスワード（空欄のときは誰でも参加できます）");
  host_password_edit_->setGeometry(90, 60, 130, 20);
  new InputLimit(host_password_edit_, [] { return net::kMaxPasswordBytes; });
}

void SetupPage::build_provider_group() {
  provider_group_ = named(new QGroupBox("サービス・プロバイダの選択", this), "provider_group");
  provider_group_->setGeometry(6, 108, 296, 101);
  provider_box_ = named(new QComboBox(provider_group_), "provider_box");
  provider_box_->setGeometry(10, 22, 233, 20);
  provider_ok_button_ = named(new QPushButton("ＯＫ", provider_group_), "provider_ok_button");
  provider_ok_button_->setGeometry(180, 55, 75, 25);
  connect(provider_ok_button_, &QPushButton::clicked, this, [this] { search_sessions(); });
}

void SetupPage::build_session_group() {
  session_group_ = named(new QGroupBox("セッションの選択", this), "session_group");
  session_group_->setGeometry(6, 224, 296, 137);
  const int gl = session_group_->x(), gt = session_group_->y();
  session_list_ = named(new QListWidget(this), "session_list");
  session_list_->setGeometry(gl + 10, gt + 64, 132, 50);
  join_radio_ = named(new QRadioButton("クライアント", this), "join_radio");
  join_radio_->move(gl + 10, gt + 32);
  join_radio_->adjustSize();
  host_radio_ = named(new QRadioButton("サーバー", this), "host_radio");
  host_radio_->move(gl + 176, gt + 32);
  host_radio_->adjustSize();
  host_radio_->setChecked(true);
  connect(host_radio_, &QRadioButton::clicked, this, [this] { follow_role(); });
  connect(join_radio_, &QRadioButton::clicked, this, [this] { follow_role(); });
  // A private lounge whose key is drawn, not typed: it travels in invite links only.
  draw_key_check_ = named(new QCheckBox("鍵を自動で作る", this), "draw_key_check");
  draw_key_check_->setToolTip("サーバーになるとき、推測できない鍵を作って招待リンクで渡します");
  draw_key_check_->move(gl + 160, gt + 54);
  draw_key_check_->adjustSize();
  connect(draw_key_check_, &QCheckBox::toggled, this, [this] { follow_role(); });
  session_ok_button_ = named(new QPushButton("ＯＫ", this), "session_ok_button");
  session_ok_button_->setGeometry(gl + 180, gt + 78, 75, 25);
  connect(session_ok_button_, &QPushButton::clicked, this, [this] { enter_session(); });
}

void SetupPage::show_start() {
  provider_ok_button_->setEnabled(true);
  host_radio_->hide();
  join_radio_->hide();
  draw_key_check_->hide();
  session_ok_button_->setEnabled(false);
  host_password_edit_->setEnabled(host_radio_->isChecked() && !draw_key_check_->isChecked());
}

void SetupPage::start_afresh() {
  session_list_->clear();
  session_list_->setEnabled(true);
  host_radio_->setChecked(true);
  draw_key_check_->setChecked(false);
  name_edit_->setEnabled(true);
  provider_box_->setEnabled(true);
}

void SetupPage::leave() { host_password_edit_->clear(); }

void SetupPage::offer_providers() {
  if (int code = core_.lounge.new_session_object()) {
    hooks_.end_program(code);
    return;
  }
  provider_box_->clear();
  for (const net::Provider& p : core_.lounge.providers()) provider_box_->addItem(QString::fromStdString(p.name));
  if (provider_box_->count() > 0) provider_box_->setCurrentIndex(0);
}

bool SetupPage::conversion_open_at(const QWidget* w) const { return w == name_edit_ && name_limit_->composing(); }

// --- the name ---

void SetupPage::load_name() {
  auto name = settings_.load_name();
  if (!name) return;
  core_.ctx.own_name = *name;
  name_edit_->setText(QString::fromStdString(sjis::to_utf8(*name)));
}

bool SetupPage::save_name() {
  core_.ctx.own_name = settings::clip_name(sjis::from_utf8(name_edit_->text().toStdString()));
  if (settings_.save_name(core_.ctx.own_name)) return true;
  hooks_.end_program(kEndNameWrite);
  return false;
}

void SetupPage::warn(const char* text, const char* caption) {
  core_.ctx.win.message_box(text, caption, MsgIcon::Warning, MsgButtons::Ok, nullptr);
}

// --- the search ---

void SetupPage::search_sessions() {
  Lounge& lounge = core_.lounge;
  // The provider index must name an existing entry.
  const int provider = provider_box_->currentIndex();
  if (provider < 0 || provider >= static_cast<int>(lounge.providers().size())) return;
  if (!take_name()) return;
  if (int code = lounge.open_provider(provider)) {
    hooks_.end_program(code);
    return;
  }
  // Where the host is, asked before each search; empty searches the LAN.
  asking_ = true;
  HostAddressDialog::ask(window(), last_host_address_, [this](std::optional<std::string> address) {
    asking_ = false;
    if (address && invite::looks_like_link(*address)) {
      // An invite link pasted into the address box joins its lounge.
      const invite::LinkReading read = invite::read_link(*address);
      if (!read.link) {
        warn(std::string(invite::refusal_text(read.refusal)).c_str(), "招待リンク");
        return_to_start();
        return;
      }
      join_link_with_open_provider(*read.link);
      return;
    }
    if (address) last_host_address_ = QString::fromStdString(*address);
    core_.lounge.set_address_prompt([address] { return address; });
    search_at_address();
  });
}

bool SetupPage::take_name() {
  // Blanks alone are no name either.
  if (name_edit_->text().trimmed().isEmpty()) {
    warn("名前を入力してください。", kWarningCaption);
    return false;
  }
  if (!save_name()) return false;
  load_name();
  // The name in the lounge is the first word of what was stored, also when
  // the file cannot be read back.
  core_.ctx.own_name = settings::first_word(core_.ctx.own_name);
  name_edit_->setText(QString::fromStdString(sjis::to_utf8(core_.ctx.own_name)));
  name_edit_->setEnabled(false);
  provider_ok_button_->setEnabled(false);
  return true;
}

void SetupPage::return_to_start() {
  start_afresh();
  show_start();
  offer_providers();
}

void SetupPage::join_by_link(const invite::InviteLink& link) {
  if (waiting()) {
    warn("ほかの操作が終わってから、もう一度リンクを開いてください。", "招待リンク");
    return;
  }
  // From wherever the set-up stands: a fresh session object, its first provider.
  return_to_start();
  if (!take_name()) return;
  if (int code = core_.lounge.open_provider(0)) {
    hooks_.end_program(code);
    return;
  }
  join_link_with_open_provider(link);
}

void SetupPage::join_link_with_open_provider(const invite::InviteLink& link) {
  session_ok_button_->setEnabled(false);
  provider_box_->setEnabled(false);
  Lounge& lounge = core_.lounge;
  open_beside([&lounge, link] { return lounge.join_link(link); },
              [this, key = link.key](int code) {
                if (!code) {
                  core_.lounge_key = key;  // links made here after a host change carry it on
                  hooks_.session_open();
                  return;
                }
                const EndMessage m = link_join_refusal(core_.lounge.last_result());
                core_.ctx.win.message_box(m.text, m.caption, m.icon, MsgButtons::Ok, nullptr);
                return_to_start();
              });
}

void SetupPage::search_at_address() {
  const Lounge::SearchResult result = core_.lounge.search_sessions();
  if (result.end_code) {
    hooks_.end_program(result.end_code);
    return;
  }
  if (!result.searched) {
    // Back to name and provider, without a word: the prompt was cancelled
    // or the search failed.
    name_edit_->setEnabled(true);
    provider_ok_button_->setEnabled(true);
    offer_providers();
    return;
  }
  list_sessions();
}

void SetupPage::list_sessions() {
  session_list_->clear();
  for (const net::SessionDesc& s : core_.lounge.sessions()) {
    QString name = QString::fromStdU16String(s.name);
    if (s.flags & net::DPSESSION_PASSWORDREQUIRED) name += kPrivateMark;
    auto* item = new QListWidgetItem(name, session_list_);
    item->setToolTip(QString("%1  %2/%3")
                         .arg(QString::fromStdString(s.host_address))
                         .arg(s.current_players)
                         .arg(s.max_players));
  }
  if (session_list_->count() > 0) {
    join_radio_->setChecked(true);
    session_list_->setCurrentRow(0);
  } else {
    host_radio_->setChecked(true);
  }
  follow_role();
  session_ok_button_->setEnabled(true);
  host_radio_->show();
  join_radio_->show();
  draw_key_check_->show();
  provider_box_->setEnabled(false);
}

void SetupPage::follow_role() {
  session_list_->setEnabled(join_radio_->isChecked());
  draw_key_check_->setEnabled(host_radio_->isChecked());
  // A drawn key takes the place of a typed password.
  host_password_edit_->setEnabled(host_radio_->isChecked() && !draw_key_check_->isChecked());
}

// --- create or join ---

void SetupPage::enter_session() {
  Lounge& lounge = core_.lounge;
  if (host_radio_->isChecked()) {
    std::string password = take_password(host_password_edit_);
    if (draw_key_check_->isChecked()) {
      net::wipe(password);  // a drawn key takes the place of whatever was typed
      core_.lounge_key = invite::LoungeSecret::generate();
      if (!core_.lounge_key) {
        warn("鍵を作れませんでした。もう一度試してください。", kWarningCaption);
        return;
      }
      password.assign(core_.lounge_key->as_password());
    } else {
      core_.password_typed = !password.empty();
    }
    session_ok_button_->setEnabled(false);
    open_beside(
        [&lounge, password]() mutable {
          const int code = lounge.create_session(password);
          net::wipe(password);
          return code;
        },
        [this](int code) {
          if (code) {
            hooks_.end_program(code);
            return;
          }
          hooks_.session_open();
        });
    net::wipe(password);
    return;
  }
  const int row = session_list_->currentRow();
  if (row < 0 || session_list_->selectedItems().isEmpty()) {
    warn("セッションを選択してください。", "セッションエラー");
    return;
  }
  if (!lounge.needs_password(row)) {
    join(row, {});
    return;
  }
  asking_ = true;
  PasswordDialog::ask(window(), [this, row](const std::optional<std::string>& typed) {
    asking_ = false;
    if (typed) join(row, *typed);  // cancelled: another choice may follow
  });
}

void SetupPage::join(int row, std::string password) {
  session_ok_button_->setEnabled(false);
  Lounge& lounge = core_.lounge;
  open_beside(
      [&lounge, row, password]() mutable {
        const int code = lounge.join_session(row, password);
        net::wipe(password);
        return code;
      },
      [this, typed = !password.empty()](int code) {
        if (!code) {
          core_.password_typed = typed;
          hooks_.session_open();
          return;
        }
        // A wrong password and the like: the player stays here and may try again.
        if (std::optional<EndMessage> m = join_refusal(core_.lounge.last_result())) {
          core_.ctx.win.message_box(m->text, m->caption, m->icon, MsgButtons::Ok, nullptr);
          session_ok_button_->setEnabled(true);
          return;
        }
        hooks_.end_program(code);
      });
  net::wipe(password);
}

// Hosting and joining make the lounge's key, which takes a moment: on a
// thread of their own, while the window goes on painting and takes no input
// (see opening()). The session is not used from here meanwhile.
void SetupPage::open_beside(std::function<int()> open, std::function<void(int)> done) {
  opening_ = std::async(std::launch::async, std::move(open));
  opened_ = std::move(done);
  opening_poll_->start();
}

void SetupPage::poll_opening() {
  if (opening_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  opening_poll_->stop();
  const int code = opening_.get();
  std::function<void(int)> done = std::move(opened_);
  done(code);
}

}  // namespace tarvik
