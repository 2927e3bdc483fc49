// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program keeps between runs, in its files in the current
// directory (settings_files.h): the player's name, the five links of the
// Link menu and whether ports are opened on the router. The links live here
// while the program runs; the name lives in the core's context.
#include <optional>
#include <string>
#include <string_view>

#include "shell/settings_files.h"

namespace tarvik {

class Settings {
 public:
  // The links a first start shows: the author's board, then four empty ones.
  Settings();

  // name.det: the stored name's first word, or nothing.
  std::optional<std::string> load_name() const;
  // False when the file could not be replaced.
  bool save_name(std::string_view cp932_name) const;

  // link.det: the links the file holds replace the ones here.
  void load_links();
  // False when the file could not be replaced.
  bool save_links() const;
  const settings::Links& links() const { return links_; }
  void set_links(const settings::Links& links) { links_ = links; }

  // portmap.det, overridden by TARVIK_PORTMAP for tests: on unless one of
  // them says off.
  bool load_port_mapping() const;
  // Keeps the setting (a failed write keeps the old file; it still holds
  // for this run).
  void save_port_mapping(bool on) const;

 private:
  settings::Links links_;
};

}  // namespace tarvik
