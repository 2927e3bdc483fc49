// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hostpeek's only window: the address of the dial-up link in a field, asked
// for again every second, with a button that copies it and one that ends the
// tool. Without a dial-up link it shows the home router's outside address,
// asked for on a thread of its own every half minute. Under it, the
// machine's global IPv6 address, with a button of its own that copies it.
#include <QWidget>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dialup_address.h"

class QLineEdit;
class QPushButton;
class QTimer;

namespace hostpeek {

// The window's outer size counts a 3-pixel border on each side and an
// 18-pixel caption; the client area is smaller. Wide enough for a whole
// IPv6 address.
inline constexpr int kOuterWidth = 286;
inline constexpr int kOuterHeight = 117;
inline constexpr int kClientWidth = kOuterWidth - 2 * 3;
inline constexpr int kClientHeight = kOuterHeight - 2 * 3 - 18;

class TForm1 : public QWidget {
 public:
  // Where the interface list comes from; the machine's own by default.
  using InterfaceSource = std::function<std::vector<InterfaceAddress>()>;
  // Asks the router for its outside address (blocking; "" for none).
  using RouterQuery = std::function<std::string()>;
  // The machine's global IPv6 address ("" for none); quick.
  using Ipv6Source = std::function<std::string()>;

  explicit TForm1(InterfaceSource interfaces = local_interfaces, QWidget* parent = nullptr,
                  RouterQuery router = default_router_query(), Ipv6Source ipv6 = default_ipv6_source());
  ~TForm1() override;
  static RouterQuery default_router_query();
  static Ipv6Source default_ipv6_source();

  void Timer1Timer();
  void Button1Click();
  void Button2Click();
  void Button3Click();

  // Components, named as the window was designed.
  QLineEdit* Edit1;
  QLineEdit* Edit2;  // the global IPv6 address
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;  // copies the IPv6 address
  QTimer* Timer1;

 private:
  void ask_router();
  InterfaceSource interfaces_;
  RouterQuery router_;
  Ipv6Source ipv6_;
  std::thread query_;            // the router query in flight, if any
  bool query_running_ = false;
  std::string router_address_;   // the last answer
  int ticks_since_query_ = 0;
};

}  // namespace hostpeek
