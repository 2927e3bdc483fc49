// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's settings files, its Link menu, the small dialogs and the
// two tools it starts.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QStandardPaths>

#include "record/sjis.h"
#include "shell/desktop.h"
#include "shell/dialogs.h"
#include "shell/settings_files.h"
#include "shell/tform1.h"

namespace tarvik {
namespace {

// Stored names and link entries are CP932 bytes, so each passes through UTF-8 before a widget
// shows it.
QString from_sjis(const std::string& cp932) { return QString::fromStdString(sjis::to_utf8(cp932)); }

}  // namespace

// Any of the three dialogs may be null, and each later use checks its pointer first.
void TForm1::attach_dialogs(TForm2* about, TForm3* home_page, TForm4* link_settings) {
  form2_ = about;
  form3_ = home_page;
  form4_ = link_settings;
  if (form4_) {
    // On accept, each of the kLinkCount titles and addresses is copied into the window's arrays
    // and the matching Link menu entry is relabelled.
    form4_->on_accept = [this](const settings::Links& links) {
      for (std::size_t i = 0; i < settings::kLinkCount; ++i) {
        link_title[i] = links.title[i];
        link_address[i] = links.address[i];
        y_Link[i]->setText(from_sjis(link_title[i]));
      }
      // Saving comes after the copy, so link.det holds exactly what the menu now shows.
      link_save();
    };
  }
}

// --- name.det ---

void TForm1::name_load() {
  auto name = settings::load_name(settings::kNameFile);
  // Without a stored name, the own name and the name field keep what they held.
  if (!name) return;
  ctx_.own_name = *name;
  K_E1->setText(from_sjis(*name));
}

void TForm1::name_save() {
  // The stored name is the field's text clipped in CP932; a failed write ends the program.
  ctx_.own_name = settings::clip_name(sjis::from_utf8(K_E1->text().toStdString()));
  if (!settings::save_name(settings::kNameFile, ctx_.own_name)) p_end(kEndNameWrite);
}

// --- link.det ---

void TForm1::link_load() {
  // The load works on a copy of the current entries, so a failed load leaves the arrays as they
  // were.
  settings::Links links{link_title, link_address};
  if (!settings::load_links(settings::kLinkFile, links)) return;
  link_title = links.title;
  link_address = links.address;
}

void TForm1::link_save() {
  // A failed save only warns; the program goes on, unlike a failed name save.
  if (!settings::save_links(settings::kLinkFile, settings::Links{link_title, link_address}))
    message_box("データ保存に失敗しました", "書込みエラー", MsgIcon::None, MsgButtons::Ok);
}

// --- the Link menu ---

void TForm1::Edit1Click() {
  // The dialog edits a copy; nothing changes until its accept handler runs.
  if (form4_) form4_->open_with(settings::Links{link_title, link_address});
}

void TForm1::y_LinkClick(int n) {
  // n is 1-based: n = 1 reads index 0, and n = 0 or n above kLinkCount does nothing.
  if (n < 1 || n > static_cast<int>(settings::kLinkCount)) return;
  // An entry titled "No_Link" opens nothing.
  if (link_title[n - 1] == "No_Link") return;
  desktop::open_address(from_sjis(link_address[n - 1]));
}

void TForm1::N2Click() {
  if (!form3_) return;
  // The dialog is centred again before each modal run.
  tarvik::centre_on_screen(form3_);
  form3_->exec();
}

// --- help ---

void TForm1::About1Click() {
  if (!form2_) return;
  // The dialog is centred again before each modal run.
  tarvik::centre_on_screen(form2_);
  form2_->exec();
}

// --- the tools ---

void TForm1::IP1Click() {
  // Hostpeek beside this program, else in the current directory, else on
  // PATH (an installed Tarvik lives in /usr/games, Hostpeek in /usr/bin).
  QString tool = desktop::first_executable(
      {QCoreApplication::applicationDirPath() + "/Hostpeek", QDir::current().filePath("Hostpeek")});
  // PATH is searched only when neither fixed place holds the tool; if none does, nothing starts
  // and nothing is said.
  if (tool.isEmpty()) tool = QStandardPaths::findExecutable("Hostpeek");
  if (!tool.isEmpty()) desktop::start_program(tool);
}

void TForm1::WINIPCFG1Click() {
  // Without the editor on PATH the menu item does nothing.
  QString tool = QStandardPaths::findExecutable("nm-connection-editor");
  if (!tool.isEmpty()) desktop::start_program(tool);
}

}  // namespace tarvik
