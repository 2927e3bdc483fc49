// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's part of port mapping: the setting, the mapper that
// follows the session's ports, and the address dialog. The mapper works on a
// thread of its own; this thread only tells it what to want and reads its
// status.
#include <QAction>
#include <QTimer>
#include <cstdlib>

#include "portmap/own_reach.h"
#include "portmap/router_finder.h"
#include "shell/port_mapping.h"
#include "shell/settings_files.h"
#include "shell/share_address_dialog.h"
#include "shell/tform1.h"

namespace tarvik {

void TForm1::portmap_load() {
  portmap_on_ = port_mapping_enabled(settings::load_port_mapping(settings::kPortMapFile), std::getenv("TARVIK_PORTMAP"));
  PORTMAP1->setChecked(portmap_on_);
  if (!portmap_timer_) {
    portmap_timer_ = new QTimer(this);
    portmap_timer_->setInterval(500);
    connect(portmap_timer_, &QTimer::timeout, this, [this] { portmap_follow(); });
    portmap_timer_->start();
  }
  portmap_follow();
}

void TForm1::portmap_follow() {
  const std::uint16_t port = lounge_.listen_port();
  if (!portmap_on_) {
    mapper_.reset();  // removes what it mapped
  } else {
    if (!mapper_)
      mapper_ = std::make_unique<portmap::PortMapper>(std::make_unique<portmap::SystemRouterFinder>("Tarvik"),
                                                      std::make_unique<portmap::SystemIpv6FirewallFinder>());
    std::vector<portmap::Wanted> wanted;
    if (port) {
      wanted.push_back({portmap::Protocol::Tcp, port});
      if (lounge_.hosting()) wanted.push_back({portmap::Protocol::Udp, lounge_.search_port()});
    }
    mapper_->want(std::move(wanted));
  }
  // Where the others can reach this client.
  std::vector<std::string> reach;
  for (const auto& r : portmap::own_reach(port, port_mapping_status(), portmap::local_networks(), portmap::local_ipv6()))
    reach.push_back(portmap::encode(r));
  if (reach != reach_told_) {
    reach_told_ = reach;
    lounge_.set_reachable(reach);
  }
}

void TForm1::portmap_stop() {
  if (portmap_timer_) portmap_timer_->stop();
  mapper_.reset();
}

portmap::MappingStatus TForm1::port_mapping_status() const {
  if (!mapper_) {
    portmap::MappingStatus off;
    off.reason = portmap::Reason::Off;
    return off;
  }
  return mapper_->status();
}

void TForm1::ADDR1Click() {
  ShareAddressDialog dialog(
      [this] {
        return address_view(port_mapping_status(), portmap_on_,
                            {lounge_.listen_port(), lounge_.search_port(), lounge_.hosting()});
      },
      this);
  dialog.exec();
}

void TForm1::PORTMAP1Click() {
  portmap_on_ = PORTMAP1->isChecked();
  settings::save_port_mapping(settings::kPortMapFile, portmap_on_);
  portmap_follow();
}

}  // namespace tarvik
