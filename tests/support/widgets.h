// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reaches a window's widgets, menu items and timers as a user's tools do:
// by their object names. A name that is not there fails the test.
#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace tarvik::testing {

template <typename T>
T& child(const QObject& root, const char* name) {
  T* found = root.findChild<T*>(QString::fromUtf8(name));
  if (!found) throw std::runtime_error(std::string("no child named ") + name);
  return *found;
}

}  // namespace tarvik::testing
