// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hostpeek's only window: the address of the dial-up link in a field, asked
// for again every second, with a button that copies it and one that ends the
// tool.
#include <QWidget>
#include <functional>
#include <vector>

#include "dialup_address.h"

class QLineEdit;
class QPushButton;
class QTimer;

namespace hostpeek {

// The window's outer size counts a 3-pixel border on each side and an
// 18-pixel caption, as the window was laid out; the client area is smaller.
inline constexpr int kOuterWidth = 136;
inline constexpr int kOuterHeight = 99;
inline constexpr int kClientWidth = kOuterWidth - 2 * 3;
inline constexpr int kClientHeight = kOuterHeight - 2 * 3 - 18;

class TForm1 : public QWidget {
 public:
  // Where the interface list comes from; the machine's own by default.
  using InterfaceSource = std::function<std::vector<InterfaceAddress>()>;

  explicit TForm1(InterfaceSource interfaces = local_interfaces, QWidget* parent = nullptr);

  void Timer1Timer();
  void Button1Click();
  void Button2Click();

  // Components, named as the window was designed.
  QLineEdit* Edit1;
  QPushButton* Button1;
  QPushButton* Button2;
  QTimer* Timer1;

 private:
  InterfaceSource interfaces_;
};

}  // namespace hostpeek
