// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the menu bar over one of two pages, the set-up and the
// lounge, and what belongs to the window as a whole: its sizes in each page
// and in full screen, the way into the lounge and back, the end of the
// program. It holds the core and stands for it in the core's window
// interface (ShellWindowPort); it holds no game logic of its own.
#include <QMainWindow>
#include <functional>
#include <memory>

#include "shell/core.h"
#include "shell/display.h"
#include "shell/invite_view.h"
#include "shell/port_mapping_policy.h"
#include "shell/settings.h"
#include "shell/shell_window_port.h"

class QStackedLayout;
class QTimer;

namespace tarvik {

class AboutDialog;
class HomePageDialog;
class LinkSettingsDialog;
class RelayDialog;
class LoungePage;
class MainMenu;
class SetupPage;
class WindowInputFilter;

// The window sizes we lay out are outer sizes: a 3-pixel border on each side and, at the
// top, the caption and the menu bar: 43 pixels of height in all.
inline constexpr int kFrameWidth = 6;
inline constexpr int kFrameHeight = 43;

class MainWindow : public QMainWindow {
 public:
  enum class Page { Setup, Lounge };

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The window as the program starts: the settings read, the set-up page
  // with the name and the providers.
  void start();
  // Lays the window out for a page; any other value changes nothing.
  void show_page(Page page);

  // This client is no longer part of the session it joined: says so in a
  // box and goes back to the set-up (see back_to_setup).
  void session_lost();
  // The set-up page as at start, the name kept: no session, the lounge and
  // the games as new, the window laid out and filled for a new search.
  void back_to_setup();
  // An invite link from the command line or from another start: the window
  // comes to the front; from the set-up it joins the link's lounge at once,
  // from a lounge it asks first whether to leave it. A bad link is refused
  // with its message and changes nothing.
  void take_invite(const QString& text);
  // What an invite link to this client's lounge holds.
  HostedLounge hosted_lounge() const;
  // Ends the program, once the box of its end code (if it has one) is
  // answered; the window takes no other input meanwhile. Callers return
  // right after it.
  void end_program(int code);

  // The display half of entering the lounge: joined, "FULL ON" offered,
  // the engine set up windowed. False when the program cannot go on: it
  // ends once the box that says why is answered.
  bool enter_display();
  // Sets the display up for the current mode, once in the lounge; false as
  // for enter_display.
  bool set_up_display();
  // The player is in the Bingo hall: the hall clock runs and, windowed, the
  // frame timer.
  void start_hall_timers();
  // The core's timeline has frames to run: one on each pass of the event
  // loop until it is idle or waits for an answer.
  void run_timeline();

  Core& core() { return core_; }
  WindowPort& port() { return port_; }
  Display& display() { return display_; }
  Settings& settings() { return settings_; }
  SetupPage& setup_page() { return *setup_page_; }
  LoungePage& lounge_page() { return *lounge_page_; }
  bool joined() const { return joined_; }
  bool frame_drawn() const { return display_.frames().drawn(); }
  // The client area below the menu bar.
  QWidget* client() const { return client_; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void build_menu();
  void set_client_size(int outer_width, int outer_height);
  // The session is open: the lounge page, the display and the lobby.
  void enter_lounge();
  void messages_waiting();
  // Leaves the lounge for the one an invite link names.
  void leave_for(const invite::InviteLink& link);
  // Redraws the screen once a first frame has been drawn (a paint of the
  // window, or its activation).
  void redraw_drawn_screen();
  // File > End and the window's close button.
  void end_chosen();
  void close_chosen();
  [[noreturn]] void exit_now();
  // Saves link.det; a failure is told in a box first. then runs after.
  void save_links(std::function<void()> then);
  void timeline_frame();
  void switch_display();
  void switch_sound();
  void switch_port_mapping();
  void open_link(int index);
  void lay_out_full_screen();
  // The window again, from full screen; the frames are the caller's.
  void leave_full_screen();

  ShellWindowPort port_{*this};
  Core core_{port_};
  Settings settings_;
  Display display_{core_.ctx, this};
  PortMappingPolicy port_mapping_{core_.lounge};
  QWidget* client_;
  QStackedLayout* pages_;
  SetupPage* setup_page_;
  LoungePage* lounge_page_;
  std::unique_ptr<MainMenu> menu_;
  AboutDialog* about_dialog_;
  HomePageDialog* home_page_dialog_;
  LinkSettingsDialog* link_settings_dialog_;
  RelayDialog* relay_dialog_;
  QTimer* timeline_timer_;
  std::unique_ptr<WindowInputFilter> input_filter_;
  Qt::WindowFlags windowed_flags_;
  bool joined_ = false;
  bool ending_ = false;  // the end box is up: nothing else starts
};

}  // namespace tarvik
