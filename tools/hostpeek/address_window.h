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

class AddressWindow : public QWidget {
 public:
  // Where the interface list comes from; the machine's own by default.
  using InterfaceSource = std::function<std::vector<InterfaceAddress>()>;
  // Asks the router for its outside address (blocking; "" for none).
  using RouterQuery = std::function<std::string()>;
  // The machine's global IPv6 address ("" for none); quick.
  using Ipv6Source = std::function<std::string()>;

  explicit AddressWindow(InterfaceSource interfaces = local_interfaces, QWidget* parent = nullptr,
                         RouterQuery router = default_router_query(), Ipv6Source ipv6 = default_ipv6_source());
  ~AddressWindow() override;
  static RouterQuery default_router_query();
  static Ipv6Source default_ipv6_source();

  // Shows the addresses as they are now; the refresh timer calls it every
  // second. Tests call it to tick.
  void refresh();

 private:
  // Copies the whole field, leaving it selected.
  static void copy_field(QLineEdit* field);
  void ask_router();

  // Tests find these by their object names (the same as the members').
  QLineEdit* address_edit_;  // the dial-up link's or the router's address
  QLineEdit* ipv6_edit_;     // the global IPv6 address
  QPushButton* ok_button_;
  QPushButton* copy_button_;
  QPushButton* copy_ipv6_button_;
  QTimer* refresh_timer_;
  InterfaceSource interfaces_;
  RouterQuery router_;
  Ipv6Source ipv6_;
  std::thread query_;            // the router query in flight, if any
  bool query_running_ = false;
  std::string router_address_;   // the last answer
  int ticks_since_query_ = 0;
};

}  // namespace hostpeek
