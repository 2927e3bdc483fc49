// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The link settings (Link > 編集): edits a working copy of the five links,
// one at a time by the number box; only "OK" hands it back. It does not hold
// the main window up while open.
#include <QDialog>
#include <functional>

#include "shell/settings_files.h"

class QComboBox;
class QLineEdit;

namespace tarvik {

class LinkSettingsDialog : public QDialog {
 public:
  explicit LinkSettingsDialog(QWidget* parent = nullptr);

  // Takes a copy of links, shows link 1 and shows the dialog without
  // waiting. Unsaved edits of an earlier opening are dropped.
  void open_with(const settings::Links& links);

  // Called by "OK" with the edited links.
  std::function<void(const settings::Links&)> on_accept;

 private:
  void show_chosen_link();
  void accept_links();
  void clear_link();
  void store_edits(int index);
  void show_link(int index);

  QComboBox* number_box_;
  QLineEdit* title_edit_;
  QLineEdit* address_edit_;
  settings::Links work_;  // CP932, as in the file
  int current_ = 0;       // the link the edit boxes show
};

}  // namespace tarvik
