// SPDX-License-Identifier: GPL-3.0-or-later
#include "tform1.h"

#include "global_ipv6.h"
#include "router_address.h"

#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace hostpeek {

TForm1::RouterQuery TForm1::default_router_query() {
  return [] { return router_outside_address(); };
}

TForm1::Ipv6Source TForm1::default_ipv6_source() { return local_global_ipv6_address; }

TForm1::TForm1(InterfaceSource interfaces, QWidget* parent, RouterQuery router, Ipv6Source ipv6)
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

  Edit1 = new QLineEdit("検索中", this);
  Edit1->setGeometry(5, 8, 270, 20);
  Edit2 = new QLineEdit(this);
  Edit2->setGeometry(5, 32, 270, 20);
  Button1 = new QPushButton("OK", this);
  Button1->setGeometry(214, 60, 57, 25);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  Button2 = new QPushButton("コピー", this);
  Button2->setGeometry(8, 60, 57, 25);
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  Button3 = new QPushButton("IPv6 をコピー", this);
  Button3->setGeometry(66, 60, 90, 25);
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
}

TForm1::~TForm1() {
  if (query_.joinable()) query_.join();
}

void TForm1::ask_router() {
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
          Timer1Timer();
        },
        Qt::QueuedConnection);
  });
}

void TForm1::Timer1Timer() {
  std::string address = dialup_address(interfaces_());
  if (address.empty()) {
    // No dial-up link: the router's outside address, asked again now and then.
    if (!query_running_ && (ticks_since_query_++ == 0 || ticks_since_query_ >= 30)) ask_router();
    address = router_address_;
  }
  QString text = address.empty() ? QString("Get失敗！検索中") : QString::fromStdString(address);
  // Writing the same text again would drop a selection the user is making.
  if (Edit1->text() != text) Edit1->setText(text);
  std::string v6 = ipv6_ ? ipv6_() : std::string();
  QString v6_text = v6.empty() ? QString("IPv6 がありません") : QString::fromStdString(v6);
  if (Edit2->text() != v6_text) Edit2->setText(v6_text);
}

void TForm1::Button1Click() { close(); }

void TForm1::Button2Click() {
  Edit1->setFocus();
  Edit1->selectAll();
  Edit1->copy();
}

void TForm1::Button3Click() {
  Edit2->setFocus();
  Edit2->selectAll();
  Edit2->copy();
}

}  // namespace hostpeek
