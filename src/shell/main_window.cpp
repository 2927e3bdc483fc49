// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "record/sjis.h"
#include "shell/about_dialog.h"
#include "shell/desktop.h"
#include "shell/dialog_look.h"
#include "shell/home_page_dialog.h"
#include "shell/link_settings_dialog.h"
#include "shell/lounge_page.h"
#include "shell/main_menu.h"
#include "shell/play_area.h"
#include "shell/relay_dialog.h"
#include "shell/settings_files.h"
#include "shell/setup_page.h"
#include "shell/share_address_dialog.h"
#include "shell/window_input_filter.h"

namespace tarvik {
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Form1");
  // Single border with the system menu and minimise box only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  windowed_flags_ = windowFlags();
  client_ = new QWidget(this);
  setCentralWidget(client_);
  // The layout keeps its own ground when the window around it goes black.
  client_->setAutoFillBackground(true);
  build_menu();
  setup_page_ = new SetupPage(core_, settings_,
                              {[this](int code) { end_program(code); }, [this] { enter_lounge(); }}, client_);
  lounge_page_ = new LoungePage(core_, client_);
  pages_ = new QStackedLayout(client_);
  pages_->setContentsMargins(0, 0, 0, 0);
  pages_->addWidget(setup_page_);
  pages_->addWidget(lounge_page_);

  about_dialog_ = new AboutDialog(this);
  home_page_dialog_ = new HomePageDialog(this);
  link_settings_dialog_ = new LinkSettingsDialog(this);
  // The relay is used from the next lounge this client opens.
  relay_dialog_ = new RelayDialog(
      [this](std::optional<relay::RelaySetting> s) {
        settings_.set_relay(std::move(s));
        core_.lounge.set_relay(settings_.relay_in_use());
      },
      this);
  link_settings_dialog_->on_accept = [this](const settings::Links& links) {
    settings_.set_links(links);
    menu_->show_link_titles(links);
    save_links(nullptr);
  };
  // The timeline's frames, one on each pass of the event loop; the engine
  // paces them to the display.
  timeline_timer_ = new QTimer(this);
  timeline_timer_->setObjectName("timeline_timer");
  timeline_timer_->setInterval(0);
  connect(timeline_timer_, &QTimer::timeout, this, [this] { timeline_frame(); });

  display_.frames().set_painter([this](int screen, MediaEngine& engine) {
    // Each screen draws the whole play area from a full background fill.
    core_.games().screens().paint(screen, engine);
  });
  core_.games().bingo_screen().frames = &display_.frames();  // the hall's animations
  lounge_page_->play_area()->setFixedSize(kPlayWidth, kPlayHeight);
  core_.lounge.set_session_lost([this] {
    // Inside the handling of a message: the lounge goes once that is done.
    QMetaObject::invokeMethod(this, [this] { session_lost(); }, Qt::QueuedConnection);
  });
  // The window previews every key typed in it.
  input_filter_ = std::make_unique<WindowInputFilter>(*this, *setup_page_, *lounge_page_, [this] { return joined_; });
  // The program ends with its main window.
  connect(this, &QObject::destroyed, qApp, &QCoreApplication::quit);
}

MainWindow::~MainWindow() = default;

void MainWindow::build_menu() {
  MenuCommands c;
  c.end = [this] { end_chosen(); };
  // The display switch waits, as a click does, for what a message or an
  // action has under way (a turning stone) to end.
  c.switch_display = [this] { core_.lounge.inbox().run_action([this] { switch_display(); }); };
  c.switch_sound = [this] { switch_sound(); };
  c.start_hostpeek = [] { desktop::start_hostpeek(); };
  c.start_connection_editor = [] { desktop::start_connection_editor(); };
  c.show_share_address = [this] {
    auto* dialog = new ShareAddressDialog(
        [this] {
          AddressView view = port_mapping_.address_view();
          const RelayedLine relayed = relayed_line(core_.lounge.relay_status());
          view.relayed_address = relayed.address.toStdString();
          view.relayed_state = relayed.state.toStdString();
          return view;
        },
                                          [this] { return invite_view(hosted_lounge()); }, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
  };
  c.switch_port_mapping = [this] { switch_port_mapping(); };
  c.edit_relay = [this] { relay_dialog_->open_with(settings_.relay_as_kept(), settings_.relay_kept_with_secret()); };
  c.show_author_page = [this] {
    centre_on_screen(home_page_dialog_);
    home_page_dialog_->open();
  };
  c.edit_links = [this] { link_settings_dialog_->open_with(settings_.links()); };
  c.open_link = [this](int index) { open_link(index); };
  c.show_about = [this] {
    centre_on_screen(about_dialog_);
    about_dialog_->open();
  };
  menu_ = std::make_unique<MainMenu>(menuBar(), this, std::move(c));
}

void MainWindow::set_client_size(int outer_width, int outer_height) {
  int w = outer_width - kFrameWidth;
  int h = outer_height - kFrameHeight;
  client_->setFixedSize(w, h);
  setFixedSize(w, h + menuBar()->sizeHint().height());
}

void MainWindow::start() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  show_page(Page::Setup);
  setup_page_->load_name();
  settings_.load_links();
  settings_.load_relay();
  core_.lounge.set_relay(settings_.relay_in_use());  // TARVIK_RELAY; a kept relay waits for its password
  menu_->show_link_titles(settings_.links());
  const bool mapping = settings_.load_port_mapping();
  menu_->show_port_mapping(mapping);
  port_mapping_.start(mapping);
  core_.games().start_points(0);
  setup_page_->offer_providers();
}

void MainWindow::show_page(Page page) {
  switch (page) {
    case Page::Setup:
      set_client_size(314, 410);
      pages_->setCurrentWidget(setup_page_);
      setup_page_->show_start();
      setWindowTitle("詳細設定");
      break;
    case Page::Lounge:
      setup_page_->leave();
      pages_->setCurrentWidget(lounge_page_);
      core_.games().name_waiting_room();
      set_client_size(486, 503);
      break;
  }
}

// --- into the lounge and back ---

void MainWindow::enter_lounge() {
  show_page(Page::Lounge);
  centre_on_screen(this);
  if (!enter_display()) return;  // joined, "FULL ON" offered, the display set up windowed
  const int code = core_.lounge.open_lobby(core_.ctx.own_name, [this] {
    // On the session's I/O thread: only hand the news on.
    QMetaObject::invokeMethod(this, [this] { messages_waiting(); }, Qt::QueuedConnection);
  });
  if (code) end_program(code);
}

void MainWindow::messages_waiting() { core_.lounge.inbox().notify(); }

void MainWindow::session_lost() {
  if (!joined_) return;
  // Nothing of the lounge may go while a message or an action that uses it
  // is still being handled (a box or an animation of its own may be open).
  if (core_.lounge.inbox().busy()) {
    QTimer::singleShot(20, this, [this] { session_lost(); });
    return;
  }
  core_.ctx.input_ready = false;
  const EndMessage lost = core_.lounge.lost_message();
  core_.lounge.close();  // nobody finds or reaches a lounge of ours from now on
  port_.message_box(lost.text, lost.caption, lost.icon, MsgButtons::Ok,
                    [this](MsgAnswer) { back_to_setup(); });
}

void MainWindow::back_to_setup() {
  core_.ctx.input_ready = false;
  timeline_timer_->stop();
  display_.frame_timer().stop();
  lounge_page_->stop_hall_clock();  // it starts again when the player enters a hall
  if (display_.full_screen()) {
    leave_full_screen();
    showNormal();
  }
  core_.start_afresh();
  core_.games().start_points(0);
  core_.games().bingo_screen().frames = &display_.frames();
  display_.frames().start_afresh();
  joined_ = false;
  menu_->offer_full_screen(false);
  lounge_page_->clear_chat();
  setup_page_->start_afresh();
  show_page(Page::Setup);
  centre_on_screen(this);
  setup_page_->offer_providers();
}

// --- invite links ---

HostedLounge MainWindow::hosted_lounge() const {
  HostedLounge h;
  h.hosting = joined_ && core_.lounge.hosting();
  h.password_typed = core_.password_typed;
  h.key = core_.lounge_key ? &*core_.lounge_key : nullptr;
  h.instance = core_.lounge.instance();
  h.reach = port_mapping_.reach();
  if (h.hosting) {
    // Credentials made at the start of the hour: the link stays the same
    // for the hour (good for 23 to 24 hours) instead of changing each second.
    const std::int64_t hour_start = std::time(nullptr) / 3600 * 3600;
    h.relay = core_.lounge.relay_for_links(hour_start);
    if (const auto status = core_.lounge.relay_status(); status && status->relayed) {
      const asio::ip::address a = status->relayed->address();
      const portmap::IpAddress address =
          a.is_v4() ? portmap::IpAddress(a.to_v4().to_bytes()) : portmap::IpAddress(a.to_v6().to_bytes());
      h.reach.push_back({portmap::Reachable::Kind::Relayed, address, status->relayed->port()});
    }
  }
  h.lan_is_this_machine = core_.lounge.lan_is_this_machine();
  h.port = core_.lounge.listen_port();
  return h;
}

void MainWindow::take_invite(const QString& text) {
  if (ending_) return;
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  const invite::LinkReading read = invite::read_link(text.toStdString());
  if (!read.link) {
    port_.message_box(std::string(invite::refusal_text(read.refusal)), "招待リンク", MsgIcon::Warning, MsgButtons::Ok,
                      nullptr);
    return;
  }
  if (!joined_) {
    setup_page_->join_by_link(*read.link);
    return;
  }
  port_.message_box("招待リンクの待合室に移りますか？\n今の待合室からは退室します。", "招待リンク", MsgIcon::Question,
                    MsgButtons::OkCancel, [this, link = *read.link](MsgAnswer answer) {
                      if (answer == MsgAnswer::Ok) leave_for(link);
                    });
}

void MainWindow::leave_for(const invite::InviteLink& link) {
  if (!joined_) return;
  // As when the session is lost: nothing of the lounge goes while a message
  // or an action that uses it is being handled.
  if (core_.lounge.inbox().busy()) {
    QTimer::singleShot(20, this, [this, link] { leave_for(link); });
    return;
  }
  core_.lounge.close();
  back_to_setup();
  setup_page_->join_by_link(link);
}

// --- the end ---

void MainWindow::end_program(int code) {
  ending_ = true;
  std::optional<EndMessage> m = end_message(code);
  if (!m) {
    exit_now();
    return;
  }
  port_.message_box(m->text, m->caption, m->icon, MsgButtons::Ok, [this](MsgAnswer) { exit_now(); });
}

void MainWindow::exit_now() {
  core_.lounge.close();
  port_mapping_.stop();  // the router forgets our ports now, not when their lease ends
  // The process ends at once: the guard's lock goes with it.
  std::fflush(nullptr);
  std::_Exit(0);
}

void MainWindow::save_links(std::function<void()> then) {
  if (settings_.save_links()) {
    if (then) then();
    return;
  }
  port_.message_box("データ保存に失敗しました", "書込みエラー", MsgIcon::None, MsgButtons::Ok,
                    [then = std::move(then)](MsgAnswer) {
                      if (then) then();
                    });
}

void MainWindow::end_chosen() {
  save_links([this] {
    if (setup_page_->save_name()) end_program(0);
  });
}

void MainWindow::close_chosen() {
  // A hall host tells everybody the hall is gone; a table host or a seated
  // player leaves its Old Maid table.
  core_.games().bingo().close_on_exit();
  core_.games().old_maid().leave_on_close();
  end_chosen();
}

// --- the display ---

bool MainWindow::enter_display() {
  joined_ = true;
  menu_->offer_full_screen(true);
  return set_up_display();
}

bool MainWindow::set_up_display() {
  if (!joined_) return true;
  if (display_.set_up(display_.full_screen(), lounge_page_->play_area())) return true;
  // Once a box of the set-up has been answered.
  core_.ctx.timeline.then([this] { Display::fail(display_.engine()); });
  return false;
}

void MainWindow::run_timeline() {
  if (!timeline_timer_->isActive()) timeline_timer_->start();
}

void MainWindow::timeline_frame() {
  Timeline& timeline = core_.ctx.timeline;
  timeline.advance();
  if (timeline.idle() || timeline.waiting()) timeline_timer_->stop();
}

void MainWindow::start_hall_timers() {
  // Full screen draws in its own loop; the frame timer is for the window.
  if (!display_.full_screen() && !display_.frame_timer().isActive()) display_.frame_timer().start();
  lounge_page_->start_hall_clock();
}

void MainWindow::redraw_drawn_screen() {
  if (frame_drawn()) display_.draw_frame(core_.ctx.sp.screen);
}

void MainWindow::switch_display() {
  if (!joined_) return;
  if (!display_.full_screen()) {
    menu_->show_full_screen_state(true);
    windowed_flags_ = windowFlags();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    menu_->show_link_menu(false);
    display_.set_full_screen(true);
  } else {
    leave_full_screen();
    display_.frame_timer().start();
  }
  show_page(Page::Lounge);
  if (display_.full_screen()) {
    lay_out_full_screen();
    showFullScreen();
  } else {
    showNormal();
    centre_on_screen(this);
  }
  set_up_display();
}

void MainWindow::leave_full_screen() {
  menu_->show_full_screen_state(false);
  setWindowFlags(windowed_flags_);
  setContentsMargins(0, 0, 0, 0);
  menu_->show_link_menu(true);
  display_.set_full_screen(false);
}

void MainWindow::lay_out_full_screen() {
  // The 640 x 480 layout (play area, chat panel below, side panel to the
  // right) with the menu bar above it, centred on black.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  client_->setFixedSize(kFullWidth, kFullHeight);
  const QSize screen_size = screen() ? screen()->geometry().size() : QSize(kFullWidth, kFullHeight);
  const int menu_height = menuBar()->sizeHint().height();
  const int spare_w = std::max(0, screen_size.width() - kFullWidth);
  const int spare_h = std::max(0, screen_size.height() - kFullHeight - menu_height);
  setContentsMargins(spare_w / 2, spare_h / 2, spare_w - spare_w / 2, spare_h - spare_h / 2);
}

void MainWindow::switch_sound() {
  display_.set_sound_on(!display_.sound_on());
  menu_->show_sound_state(display_.sound_on());
}

// --- the Config and Link menus ---

void MainWindow::switch_port_mapping() {
  const bool on = menu_->port_mapping_checked();
  settings_.save_port_mapping(on);
  port_mapping_.set_on(on);
}

void MainWindow::open_link(int index) {
  if (index < 0 || index >= static_cast<int>(settings::kLinkCount)) return;
  if (settings_.links().title[index] == "No_Link") return;
  desktop::open_address(QString::fromStdString(sjis::to_utf8(settings_.links().address[index])));
}

// --- window events ---

void MainWindow::closeEvent(QCloseEvent* e) {
  if (!ending_) close_chosen();
  e->accept();
}

void MainWindow::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) redraw_drawn_screen();
  QMainWindow::changeEvent(e);
}

bool MainWindow::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::WindowStateChange:
      // The window keeps its laid-out size: a maximised window goes back.
      if (!display_.full_screen() && (windowState() & Qt::WindowMaximized))
        QTimer::singleShot(0, this, [this] { showNormal(); });
      break;
    case QEvent::WindowActivate:
      display_.engine().reselect_palette();
      break;
    case QEvent::Paint:
      redraw_drawn_screen();
      break;
    default:
      break;
  }
  return QMainWindow::event(e);
}

void MainWindow::paintEvent(QPaintEvent* e) {
  if (display_.full_screen()) QPainter(this).fillRect(e->rect(), Qt::black);
}

}  // namespace tarvik
