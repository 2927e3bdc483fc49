// SPDX-License-Identifier: GPL-3.0-or-later
#include "address_window.h"

#include "global_ipv6.h"
#include "router_address.h"

#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace hostpeek {

AddressWindow::RouterQuery AddressWindow::default_router_query() {
  return [] { return router_outside_address(); };
}

AddressWindow::Ipv6Source AddressWindow::default_ipv6_source() { return local_global_ipv6_address; }

AddressWindow::AddressWindow(InterfaceSource interfaces, QWidget* parent, RouterQuery router, Ipv6Source ipv6)
    : QWidget(parent), interfaces_(std::move(interfaces)), router_(std::move(router)), ipv6_(std::move(ipv6)) {
  setWindowTitle("Hostpeek");
  // A caption without system menu, minimise, maximise or close box: "OK"
  // is the way out.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  QFont font("IPAPGothic");  // stands for "ＭＳ Ｐゴシック"
  font.setPixelSize(12);
  setFont(font);
  setFixedSize(kClientWidth, kClientHeight);
  move(478, 251);

  address_edit_ = new QLineEdit("検索中", this);
  address_edit_->setObjectName("address_edit");
  address_edit_->setGeometry(5, 8, 270, 20);
  ipv6_edit_ = new QLineEdit(this);
  ipv6_edit_->setObjectName("ipv6_edit");
  ipv6_edit_->setGeometry(5, 32, 270, 20);
  ok_button_ = new QPushButton("OK", this);
  ok_button_->setObjectName("ok_button");
  ok_button_->setGeometry(214, 60, 57, 25);
  connect(ok_button_, &QPushButton::clicked, this, &QWidget::close);
  copy_button_ = new QPushButton("コピー", this);
  copy_button_->setObjectName("copy_button");
  copy_button_->setGeometry(8, 60, 57, 25);
  connect(copy_button_, &QPushButton::clicked, this, [this] { copy_field(address_edit_); });
  copy_ipv6_button_ = new QPushButton("IPv6 をコピー", this);
  copy_ipv6_button_->setObjectName("copy_ipv6_button");
  copy_ipv6_button_->setGeometry(66, 60, 90, 25);
  connect(copy_ipv6_button_, &QPushButton::clicked, this, [this] { copy_field(ipv6_edit_); });

  refresh_timer_ = new QTimer(this);
  refresh_timer_->setObjectName("refresh_timer");
  refresh_timer_->setInterval(1000);
  connect(refresh_timer_, &QTimer::timeout, this, [this] { refresh(); });
  refresh_timer_->start();
}

AddressWindow::~AddressWindow() {
  if (query_.joinable()) query_.join();
}

void AddressWindow::ask_router() {
  if (query_running_ || !router_) return;
  if (query_.joinable()) query_.join();  // the last one has finished
  query_running_ = true;
  ticks_since_query_ = 0;
  query_ = std::thread([this] {
    std::string address = router_();
    // Back on the window's thread; the destructor waits for this thread, so
    // the window is still there.
    QMetaObject::invokeMethod(
        this,
        [this, address] {
          query_running_ = false;
          router_address_ = address;
          refresh();
        },
        Qt::QueuedConnection);
  });
}

void AddressWindow::refresh() {
  std::string address = dialup_address(interfaces_());
  if (address.empty()) {
    // No dial-up link: the router's outside address, asked again now and then.
    if (!query_running_ && (ticks_since_query_++ == 0 || ticks_since_query_ >= 30)) ask_router();
    address = router_address_;
  }
  QString text = address.empty() ? QString("Get失敗！検索中") : QString::fromStdString(address);
  // Writing the same text again would drop a selection the user is making.
  if (address_edit_->text() != text) address_edit_->setText(text);
  std::string v6 = ipv6_ ? ipv6_() : std::string();
  QString v6_text = v6.empty() ? QString("IPv6 がありません") : QString::fromStdString(v6);
  if (ipv6_edit_->text() != v6_text) ipv6_edit_->setText(v6_text);
}

void AddressWindow::copy_field(QLineEdit* field) {
  field->setFocus();
  field->selectAll();
  field->copy();
}

}  // namespace hostpeek
