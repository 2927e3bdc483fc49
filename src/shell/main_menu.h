// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's menu bar: File, Config, Link and ＨＥＬＰ. It holds the
// items and their shortcuts; what an item does is the window's, handed in
// as commands. Every item has an object name ("full_screen_action",
// "link_action_1"), by which tests find it.
#include <array>
#include <functional>
#include <string>

#include "shell/settings_files.h"

class QAction;
class QMenu;
class QMenuBar;
class QObject;

namespace tarvik {

struct MenuCommands {
  std::function<void()> end;
  std::function<void()> switch_display;  // FULL ON / FULL OFF
  std::function<void()> switch_sound;
  std::function<void()> start_hostpeek;
  std::function<void()> start_connection_editor;
  std::function<void()> show_share_address;
  std::function<void()> switch_port_mapping;  // the item's check mark is the new setting
  std::function<void()> edit_relay;
  std::function<void()> show_author_page;
  std::function<void()> edit_links;
  std::function<void(int index)> open_link;  // 0..4
  std::function<void()> show_about;
};

class MainMenu {
 public:
  // Builds the menus into bar; context owns the connections.
  MainMenu(QMenuBar* bar, QObject* context, MenuCommands commands);

  // "FULL ON" is offered only inside the lounge.
  void offer_full_screen(bool offered);
  // The display item names the switch it makes next.
  void show_full_screen_state(bool full_screen);
  void show_sound_state(bool sound_on);
  // Full screen has no Link menu.
  void show_link_menu(bool shown);
  void show_link_titles(const settings::Links& links);
  void show_port_mapping(bool on);
  bool port_mapping_checked() const;

 private:
  // The items whose caption, check mark or visibility changes.
  QAction* full_screen_action_;
  QAction* sound_action_;
  QAction* port_mapping_action_;
  QMenu* link_menu_;
  std::array<QAction*, settings::kLinkCount> link_actions_;
};

}  // namespace tarvik
