// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/main_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "record/sjis.h"

namespace tarvik {
namespace {

// Adds one item and returns it so the caller can keep it. The connection belongs to context, so it
// ends when context is destroyed. An unset command makes the item do nothing when chosen.
QAction* item(QMenu* menu, const char* caption, const char* name, QObject* context, std::function<void()> command,
              QKeySequence key = {}) {
  QAction* a = menu->addAction(QString::fromUtf8(caption));
  a->setObjectName(name);
  if (!key.isEmpty()) a->setShortcut(key);
  QObject::connect(a, &QAction::triggered, context, [command] {
    if (command) command();
  });
  return a;
}

}  // namespace

MainMenu::MainMenu(QMenuBar* bar, QObject* context, MenuCommands c) {
  QMenu* file = bar->addMenu("File");
  item(file, "End", "end_action", context, c.end);

  QMenu* config = bar->addMenu("Config");
  full_screen_action_ = item(config, "FULL ON", "full_screen_action", context, c.switch_display, Qt::Key_F1);
  // Hidden from the start; offer_full_screen shows it.
  full_screen_action_->setVisible(false);
  sound_action_ = item(config, "Sound ON", "sound_action", context, c.switch_sound, Qt::Key_F2);
  item(config, "Hostpeek", "hostpeek_action", context, c.start_hostpeek, Qt::Key_F3);
  item(config, "WINIPCFG", "connection_editor_action", context, c.start_connection_editor, Qt::Key_F4);
  config->addSeparator();
  item(config, "参加用アドレス", "share_address_action", context, c.show_share_address, Qt::Key_F5);
  port_mapping_action_ =
      item(config, "ルーターのポート開放", "port_mapping_action", context, c.switch_port_mapping);
  // Qt toggles a checkable item's check mark before it emits triggered, so switch_port_mapping
  // already reads the new setting through port_mapping_checked.
  port_mapping_action_->setCheckable(true);
  item(config, "中継サーバー…", "relay_action", context, c.edit_relay);

  link_menu_ = bar->addMenu("Link");
  link_menu_->setObjectName("link_menu");
  item(link_menu_, "作者ＨＰ", "author_page_action", context, c.show_author_page);
  item(link_menu_, "編集", "edit_links_action", context, c.edit_links);
  link_menu_->addSeparator();
  // Each link item gets a one-based object name and captures its zero-based index and its own copy
  // of open_link: the third item is "link_action_3" and calls open(2). "No_Link" stays as the
  // caption until show_link_titles runs.
  for (std::size_t i = 0; i < link_actions_.size(); ++i) {
    const std::string name = "link_action_" + std::to_string(i + 1);
    link_actions_[i] = item(link_menu_, "No_Link", name.c_str(), context,
                            [open = c.open_link, i] {
                              if (open) open(static_cast<int>(i));
                            });
  }

  QMenu* help = bar->addMenu("ＨＥＬＰ");
  item(help, "バージョン情報", "about_action", context, c.show_about);
}

void MainMenu::offer_full_screen(bool offered) { full_screen_action_->setVisible(offered); }

void MainMenu::show_full_screen_state(bool full_screen) {
  full_screen_action_->setText(full_screen ? "FULL OFF" : "FULL ON");
}

void MainMenu::show_sound_state(bool sound_on) { sound_action_->setText(sound_on ? "Sound ON" : "Sound OFF"); }

// Hiding the menu's own action in the bar takes the whole Link menu out of the bar, not just its
// items.
void MainMenu::show_link_menu(bool shown) { link_menu_->menuAction()->setVisible(shown); }

void MainMenu::show_link_titles(const settings::Links& links) {
  // The titles are kept as Shift_JIS bytes; they are converted to UTF-8 for the captions, one item
  // for each link.
  for (std::size_t i = 0; i < link_actions_.size(); ++i)
    link_actions_[i]->setText(QString::fromStdString(sjis::to_utf8(links.title[i])));
}

void MainMenu::show_port_mapping(bool on) { port_mapping_action_->setChecked(on); }

bool MainMenu::port_mapping_checked() const { return port_mapping_action_->isChecked(); }

}  // namespace tarvik
