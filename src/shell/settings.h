// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program keeps between runs, in its files in the current
// directory (settings_files.h): the player's name, the five links of the
// Link menu, whether ports are opened on the router and the relay server.
// The links and the relay live here while the program runs; the name lives
// in the core's context.
#include <optional>
#include <string>
#include <string_view>

#include "relay/relay_setting.h"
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

  // relay.det: the server and the user name; the password or secret is
  // not in the file and stays empty until typed in this run.
  void load_relay();
  // The relay as the dialog shows it (perhaps without its password yet).
  const std::optional<relay::RelaySetting>& relay_as_kept() const { return relay_; }
  // Whether the relay kept signs in with the server's shared secret (known
  // from the file before the secret is typed).
  bool relay_kept_with_secret() const { return kept_with_secret_; }
  // The relay to use: TARVIK_RELAY (for tests), else the one kept here once
  // its password or secret is known; nothing otherwise.
  std::optional<relay::RelaySetting> relay_in_use() const;
  // Keeps the setting (its password or secret in memory only) and writes
  // relay.det; nullopt clears both. False when the file could not be
  // written (the setting still holds for this run).
  bool set_relay(std::optional<relay::RelaySetting> setting);

 private:
  settings::Links links_;
  std::optional<relay::RelaySetting> relay_;
  bool kept_with_secret_ = false;
};

}  // namespace tarvik
