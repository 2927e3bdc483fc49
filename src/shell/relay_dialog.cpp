// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/relay_dialog.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <thread>

#include "wire/host_port.h"

namespace tarvik {
namespace {

constexpr const char* kFieldsMissing = "サーバーと、ユーザー名とパスワードか共有シークレットを入れてください";

// Takes what the player typed into a secret field and empties the field.
std::string take_secret(QLineEdit* field) {
  // The UTF-8 copy is zeroed once the secret has been copied out, and the field is cleared, so
  // only the returned string still holds the text.
  QByteArray utf8 = field->text().toUtf8();
  std::string secret(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  utf8.fill('\0');
  field->clear();
  return secret;
}

// IPv6 hosts are bracketed so that the port stays apart, for example "[2001:db8::2]:3478".
QString endpoint_text(const asio::ip::tcp::endpoint& e) {
  const std::string address = e.address().to_string();
  const QString host = QString::fromStdString(address);
  return (e.address().is_v6() ? "[" + host + "]" : host) + ":" + QString::number(e.port());
}

}  // namespace

// A Ready state with a relayed address goes first, then Allocating; every other state is worded by
// its failure. Refused shows the server's own code, and no failure means no relay in use.
QString relay_status_text(const relay::RelayAllocation::Status& status) {
  using relay::RelayFailure;
  using State = relay::RelayAllocation::State;
  if (status.state == State::Ready && status.relayed)
    return QString("中継サーバーにつながりました（中継アドレス %1）").arg(endpoint_text(*status.relayed));
  if (status.state == State::Allocating) return "中継サーバーにつないでいます…";
  switch (status.failure) {
    case RelayFailure::WrongCredentials: return "中継サーバーに断られました：ユーザー名かパスワードが違います (401)";
    case RelayFailure::Quota: return "中継サーバーに断られました：このユーザーの割り当てがいっぱいです (486)";
    case RelayFailure::Forbidden: return "中継サーバーに断られました：許可されていません (403)";
    case RelayFailure::Refused: return QString("中継サーバーに断られました (%1)").arg(status.code);
    case RelayFailure::NoAnswer: return "中継サーバーが応答しません";
    case RelayFailure::Garbage: return "中継サーバーの応答が読めません";
    case RelayFailure::None: break;
  }
  return "中継サーバーを使っていません";
}

// No status means no relay is set up; Stopped means the lounge is not open yet, so no relayed
// address has been asked for.
RelayedLine relayed_line(const std::optional<relay::RelayAllocation::Status>& status) {
  using State = relay::RelayAllocation::State;
  if (!status) return {{}, "中継サーバーを使っていません（Config › 中継サーバー…）"};
  if (status->state == State::Stopped) return {{}, "待合室を開くと中継アドレスを取ります"};
  if (status->state == State::Ready && status->relayed)
    return {endpoint_text(*status->relayed), "中継サーバー経由で参加できます（参加する側にも中継サーバーの設定が要ります）"};
  return {{}, relay_status_text(*status)};
}

RelayDialog::RelayDialog(Saved saved, QWidget* parent) : QDialog(parent), saved_(std::move(saved)) {
  setWindowTitle("中継サーバー");
  setObjectName("relay_dialog");
  build_fields();
  build_buttons();
  connect_widgets();
  lay_out();
  show_kind();
}

void RelayDialog::build_fields() {
  server_ = new QLineEdit(this);
  server_->setObjectName("relay_server");
  server_->setPlaceholderText("relay.example.org:3478");
  server_->setMinimumWidth(280);
  with_user_ = new QRadioButton("ユーザー名とパスワード", this);
  with_user_->setObjectName("relay_with_user");
  with_user_->setChecked(true);
  with_secret_ = new QRadioButton("共有シークレット", this);
  with_secret_->setObjectName("relay_with_secret");
  user_ = new QLineEdit(this);
  user_->setObjectName("relay_user");
  password_ = new QLineEdit(this);
  password_->setObjectName("relay_password");
  password_->setEchoMode(QLineEdit::Password);
  user_note_ = new QLabel(this);
  user_note_->setObjectName("relay_user_note");
  user_note_->setWordWrap(true);
  secret_ = new QLineEdit(this);
  secret_->setObjectName("relay_secret");
  secret_->setEchoMode(QLineEdit::Password);
  status_ = new QLabel(this);
  status_->setObjectName("relay_status");
  status_->setWordWrap(true);
  status_->setMinimumHeight(40);
}

void RelayDialog::build_buttons() {
  auto button = [this](const char* text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    return b;
  };
  try_ = button("試す", "relay_try");
  none_ = button("使わない", "relay_none");
  keep_ = button("OK", "relay_keep");
  keep_->setDefault(true);
  cancel_ = button("キャンセル", "relay_cancel");
}

void RelayDialog::connect_widgets() {
  connect(with_user_, &QRadioButton::toggled, this, [this] { show_kind(); });
  connect(try_, &QPushButton::clicked, this, [this] { try_setting(); });
  connect(none_, &QPushButton::clicked, this, [this] { use_no_relay(); });
  connect(keep_, &QPushButton::clicked, this, [this] { keep_setting(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // Nothing typed into a secret field outlives the dialog's use.
  connect(this, &QDialog::finished, this, [this] {
    password_->clear();
    secret_->clear();
  });
}

void RelayDialog::lay_out() {
  auto* form = new QFormLayout;
  form->addRow("サーバー", server_);
  form->addRow(with_user_);
  form->addRow("ユーザー名", user_);
  form->addRow("パスワード", password_);
  form->addRow(user_note_);
  form->addRow(with_secret_);
  form->addRow("シークレット", secret_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(try_);
  buttons->addStretch();
  buttons->addWidget(none_);
  buttons->addWidget(keep_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(status_);
  layout->addLayout(buttons);
}

void RelayDialog::use_no_relay() {
  current_.reset();
  // The saved callback hears nullopt, which stands for using no relay.
  if (saved_) saved_(std::nullopt);
  accept();
}

void RelayDialog::keep_setting() {
  auto setting = setting_from_fields();
  // Incomplete fields keep the dialog open with the message, so nothing is saved.
  if (!setting) {
    status_->setText(kFieldsMissing);
    return;
  }
  current_ = setting;
  password_->clear();
  secret_->clear();
  if (saved_) saved_(std::move(setting));
  accept();
}

// The password and secret are never put back into the fields; show_kind only marks them as held
// through the placeholders.
void RelayDialog::open_with(const std::optional<relay::RelaySetting>& current, bool with_secret) {
  current_ = current;
  password_->clear();
  secret_->clear();
  status_->clear();
  if (current) {
    // A host with a colon is taken for IPv6 and bracketed, so the text parses back to the same
    // host and port.
    const bool v6 = current->host.find(':') != std::string::npos;
    const QString host = QString::fromStdString(current->host);
    server_->setText((v6 ? "[" + host + "]" : host) + ":" + QString::number(current->port));
    (with_secret ? with_secret_ : with_user_)->setChecked(true);
    user_->setText(QString::fromStdString(current->long_term.user));
  } else {
    server_->clear();
    user_->clear();
    with_user_->setChecked(true);
  }
  show_kind();
  open();
}

// The user and password fields are enabled only for the user-and-password kind, and the secret
// field only for the other.
void RelayDialog::show_kind() {
  const bool user = with_user_->isChecked();
  user_->setEnabled(user);
  password_->setEnabled(user);
  secret_->setEnabled(!user);
  // Only credentials that lapse, made from the shared secret, go to the
  // other players; a password given to everyone would be nobody's any more.
  user_note_->setText(user ? "このパスワードは参加者に渡しません（参加者それぞれに中継サーバーの設定が要ります）" : "");
  // A password or secret held already is not shown, only said to be there.
  const bool password_held = current_ && !current_->uses_secret() && !current_->long_term.password.empty();
  const bool secret_held = current_ && current_->uses_secret();
  password_->setPlaceholderText(password_held ? "設定済み（変えるときだけ入力）" : "");
  secret_->setPlaceholderText(secret_held ? "設定済み（変えるときだけ入力）" : "");
}

// parse_host_port fills in kDefaultRelayPort when no port is typed; an empty host or port 0 is
// refused.
std::optional<relay::RelaySetting> RelayDialog::setting_from_fields() const {
  const std::string server = server_->text().trimmed().toStdString();
  auto where = net::parse_host_port(server, relay::kDefaultRelayPort);
  if (!where || where->host.empty() || where->port == 0) return std::nullopt;
  relay::RelaySetting s;
  s.host = where->host;
  s.port = where->port;
  if (with_secret_->isChecked()) {
    // An empty field keeps the held secret, but only when the held setting also uses a secret;
    // switching kinds needs the new credential typed.
    s.secret = take_secret(secret_);
    if (s.secret.empty() && current_ && current_->uses_secret()) s.secret = current_->secret;
    // Each credential must be non-empty and at most kMaxCredentialBytes long.
    if (s.secret.empty() || s.secret.size() > relay::kMaxCredentialBytes) return std::nullopt;
  } else {
    s.long_term.user = user_->text().toStdString();
    s.long_term.password = take_secret(password_);
    if (s.long_term.password.empty() && current_ && !current_->uses_secret())
      s.long_term.password = current_->long_term.password;
    if (s.long_term.user.empty() || s.long_term.password.empty() ||
        s.long_term.user.size() > relay::kMaxCredentialBytes ||
        s.long_term.password.size() > relay::kMaxCredentialBytes)
      return std::nullopt;
  }
  return s;
}

void RelayDialog::try_setting() {
  // What was typed for the try is kept for the OK that may follow.
  auto setting = setting_from_fields();
  if (!setting) {
    status_->setText(kFieldsMissing);
    return;
  }
  // take_secret has already emptied the fields, so current_ keeps the typed credential for the OK
  // that may follow, and show_kind marks it as held.
  current_ = setting;
  show_kind();
  status_->setText(relay_status_text({}));
  // Disabled until the answer arrives, so only one try runs at a time.
  try_->setEnabled(false);
  QPointer<RelayDialog> self(this);
  // try_relay runs on a detached thread so the dialog stays responsive; the thread owns its own
  // copy of the setting.
  std::thread([self, setting = std::move(*setting)] {
    const auto result = relay::try_relay(setting);
    // Back on the UI thread, where the dialog may be gone by now.
    QMetaObject::invokeMethod(
        qApp,
        [self, result] {
          // The QPointer is null if the dialog was deleted while the try ran, and the answer is
          // then dropped.
          if (!self) return;
          self->status_->setText(relay_status_text(result));
          self->try_->setEnabled(true);
        },
        Qt::QueuedConnection);
  }).detach();
}

}  // namespace tarvik
