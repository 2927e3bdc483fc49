// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings.h"

#include <cstdlib>

#include "record/sjis.h"
#include "shell/port_mapping.h"

namespace tarvik {

Settings::Settings() {
  links_.title[0] = sjis::from_utf8("Ｌｕｍｏ掲示板");
  links_.address[0] = "http://lumo.example.com/bbs/";
  for (std::size_t i = 1; i < settings::kLinkCount; ++i) {
    links_.title[i] = sjis::from_utf8("No_Link");
    links_.address[i] = "http://";
  }
}

std::optional<std::string> Settings::load_name() const { return settings::load_name(settings::kNameFile); }

bool Settings::save_name(std::string_view cp932_name) const {
  return settings::save_name(settings::kNameFile, cp932_name);
}

void Settings::load_links() {
  // Reads into a copy so that links_ changes only when settings::load_links reports that the file
  // was read.
  settings::Links links = links_;
  if (settings::load_links(settings::kLinkFile, links)) links_ = links;
}

bool Settings::save_links() const { return settings::save_links(settings::kLinkFile, links_); }

bool Settings::load_port_mapping() const {
  return port_mapping_enabled(settings::load_port_mapping(settings::kPortMapFile), std::getenv("TARVIK_PORTMAP"));
}

void Settings::save_port_mapping(bool on) const { settings::save_port_mapping(settings::kPortMapFile, on); }

void Settings::load_relay() {
  // Cleared first, so a missing or unreadable relay.det leaves no relay from earlier in the run.
  relay_.reset();
  auto kept = settings::load_relay_server(settings::kRelayFile);
  if (!kept) return;
  relay::RelaySetting s;
  s.host = kept->host;
  s.port = kept->port;
  // The password and secret stay empty here, so relay_in_use gives nothing until set_relay brings
  // one typed in this run.
  s.long_term.user = kept->user;
  relay_ = s;
  kept_with_secret_ = kept->uses_secret;
}

std::optional<relay::RelaySetting> Settings::relay_in_use() const {
  // TARVIK_RELAY wins over the kept relay, even over one that is complete.
  if (auto from_environment = relay::relay_from_environment()) return from_environment;
  // A kept relay counts only once its secret or its password is known.
  if (!relay_ || (relay_->secret.empty() && relay_->long_term.password.empty())) return std::nullopt;
  return relay_;
}

bool Settings::set_relay(std::optional<relay::RelaySetting> setting) {
  relay_ = std::move(setting);
  // When the setting is cleared, this is false again.
  kept_with_secret_ = relay_ && relay_->uses_secret();
  if (!relay_) return settings::save_relay_server(settings::kRelayFile, std::nullopt);
  // A secret sign-in is written with an empty user name, because relay_server_acceptable refuses a
  // name beside uses_secret. If the file is refused or not written, relay_ still holds the new
  // setting.
  return settings::save_relay_server(settings::kRelayFile,
                                     settings::RelayServer{relay_->host, relay_->port, relay_->uses_secret(),
                                                           relay_->uses_secret() ? "" : relay_->long_term.user});
}

}  // namespace tarvik
