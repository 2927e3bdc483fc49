// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: builds the widgets of the setup and lobby modes at their
// places, forwards events to the core and stands for the window in the core's
// one narrow interface. It holds no game logic of its own.
#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>

#include "games/games.h"
#include "media/frame_loop.h"
#include "media/media_engine.h"
#include "record/context.h"
#include "lounge/lounge.h"
#include "portmap/mapper.h"

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace tarvik {

class InputLimit;
class PlayArea;
class TForm2;
class TForm3;
class TForm4;

// The window sizes we lay out are outer sizes: a 3-pixel border on each side and, at the
// top, the caption and the menu bar: 43 pixels of height in all.
inline constexpr int kFrameWidth = 6;
inline constexpr int kFrameHeight = 43;

class TForm1 : public QMainWindow, public WindowPort {
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Form events.
  void FormCreate();
  void FormF(int mode);
  void FormActivate();
  void FormPaint();
  void FormClose();
  void End1Click();

  // Draws the screen completely and presents it; the frame loop fills it in.
  void full_print(int screen);
  // Ends the program (with the message of its code, if it has one).
  [[noreturn]] void p_end(int code);

  // WindowPort.
  int send(const StatePacket& packet) override;
  void redraw() override;
  void sound(int n) override;
  void set_caption(const std::string& caption) override;
  void set_side_values(const std::string& players, const std::string& points) override;
  void chat_append(const std::string& line) override;
  void chat_clear() override;
  MsgAnswer message_box(const std::string& text, const std::string& caption, MsgIcon icon,
                        MsgButtons buttons) override;
  void process_events() override;
  void start_hall_timers() override;

  Context& core() { return ctx_; }
  int drawn_flag() const { return frames_.drawn(); }
  bool joined() const { return joined_; }
  bool full_screen() const { return full_screen_; }
  // The client area below the menu bar.
  QWidget* client() const { return client_; }

  // Components, named as the window was designed.
  QGroupBox* GroupBox1;
  QLineEdit* K_E1;
  QGroupBox* GroupBox2;
  QComboBox* ComboBox1;
  QPushButton* K_B1;
  QGroupBox* GroupBox3;
  QListWidget* ListBox1;
  QRadioButton* CheckBox2;
  QRadioButton* CheckBox1;
  QPushButton* K_B2;
  QLabel* PasswordLabel;    // the password of a lounge this client hosts
  QLineEdit* PasswordEdit;
  QFrame* m_p;
  QPlainTextEdit* Memo1;
  QLineEdit* M_Edit;  // the chat line ("M_E" is taken by <cmath>)
  QPushButton* M_B;
  QFrame* Panel1;
  QLabel* Label1;
  QLineEdit* Edit2;
  QLabel* Label2;
  QLineEdit* Edit3;
  QTimer* Timer1;
  QTimer* Timer2;
  PlayArea* play_area;

  QMenu* File1;
  QAction* End1;
  QMenu* Config1;
  QAction* FULLON;
  QAction* N3;
  QAction* IP1;
  QAction* WINIPCFG1;
  QAction* ADDR1;     // the address friends type to join
  QAction* PORTMAP1;  // opening ports on the router, on or off
  QMenu* LINK1;
  QAction* N2;
  QAction* Edit1;
  std::array<QAction*, 5> y_Link;
  QMenu* N1;
  QAction* About1;

  // The five links (menu titles and addresses), CP932 as in link.det.
  std::array<std::string, 5> link_title;
  std::array<std::string, 5> link_address;

  // --- settings files, the Link menu, the small dialogs and the tools ---
  // The dialogs created beside the main window at start.
  void attach_dialogs(TForm2* about, TForm3* home_page, TForm4* link_settings);
  void name_load();
  void name_save();
  void link_load();
  void link_save();
  void Edit1Click();
  void y_LinkClick(int n);  // n = 1..5
  void About1Click();
  void N2Click();
  void IP1Click();
  void WINIPCFG1Click();
  TForm2* form2() const { return form2_; }
  TForm3* form3() const { return form3_; }
  TForm4* form4() const { return form4_; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void build_widgets();
  void build_menu();
  void set_client_size(int outer_width, int outer_height);
  void place(QWidget* w, int left, int top, int width, int height);

  void K_B1Click();
  void K_B2Click();
  void CheckBox1Click();
  void CheckBox2Click();
  void M_BClick();
  void KeyPress(int key);
  bool enter_sends_chat(const QWidget* target) const;
  void FormMouseMove(int x, int y);
  void FormMouseUp(Qt::MouseButton button, int x, int y);
  void Timer_i();
  void Timer2Timer();
  void FULLON1Click();
  void N3Click();
  // Menu commands that open a dialog or the full-screen loop wait until no
  // message or action is being handled, so that a turning stone, the
  // messages and the clicks always run to their end.
  void after_handlers(std::function<void()> command);

  Context ctx_{*this};
  QWidget* client_;
  bool full_screen_ = false;
  bool joined_ = false;

  // --- media: display engine, sound effects, frame loop, display modes ---
 public:
  MediaEngine& media() { return media_; }
  FrameLoop& frames() { return frames_; }
  // The display half of entering the lounge: joined, "FULL ON" offered, the
  // engine set up windowed.
  void media_join();
  // Sets the engine up for a display mode (0 windowed); ends the program
  // when that fails.
  void s_set(int mode);
  // The full-screen loop: frames at the display rate until "FULL OFF".
  void f_p();
  void t_syadou();
  void oto(int n);
  bool sound_on() const { return sound_on_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void media_init();
  void media_event(QEvent* e);
  void draw_screen(int screen, MediaEngine& engine);
  void lay_out_full_screen();
  // The window again, from full screen; the frames are the caller's.
  void leave_full_screen();
  [[noreturn]] void media_fatal();

  MediaEngine media_;
  FrameLoop frames_{ctx_, media_};
  bool sound_on_ = true;
  Qt::WindowFlags windowed_flags_;

  // --- settings files, the Link menu, the small dialogs and the tools ---
 private:
  TForm2* form2_ = nullptr;
  TForm3* form3_ = nullptr;
  TForm4* form4_ = nullptr;

  // --- ports on the home router (tform1_portmap.cpp) ---
 public:
  bool port_mapping_on() const { return portmap_on_; }
  portmap::MappingStatus port_mapping_status() const;
  void ADDR1Click();
  void PORTMAP1Click();

 private:
  void portmap_load();
  // The mapper follows the ports this client listens on: the session port
  // (TCP) and the search port (UDP) as host, its own port as a member.
  void portmap_follow();
  // Removes the mappings before the program ends.
  void portmap_stop();
  bool portmap_on_ = true;
  std::unique_ptr<portmap::PortMapper> mapper_;
  QTimer* portmap_timer_ = nullptr;
  std::vector<std::string> reach_told_;  // the address list last given to the session

  // --- session set-up, receive side and chat (tform1_session.cpp) ---
 public:
  // Creates the session object and lists its providers in ComboBox1.
  void dp_set();
  Lounge& lounge() { return lounge_; }

 private:
  // The session's I/O thread says messages wait: handled on this thread.
  void messages_waiting();

 public:
  // This client is no longer part of the session it joined: says so in a
  // box and goes back to the set-up (see back_to_setup).
  void session_lost();
  // The set-up mode as at start, the name kept: no session, the lounge and
  // the games as new, the window laid out and filled for a new search.
  void back_to_setup();

 private:
  void send_chat_input();
  std::optional<std::string> ask_host_address();

  QString last_host_address_;
  // The byte limits of the name box and the chat line; they also tell
  // whether an input method's conversion is open there.
  InputLimit* name_limit_ = nullptr;
  InputLimit* password_limit_ = nullptr;
  InputLimit* chat_limit_ = nullptr;
  Lounge lounge_{ctx_};

  // --- the core: the lobby, the screen router and the games ---
 public:
  Games& games() { return *games_; }

 private:
  // After the lounge: the games register with its receive side. Made anew
  // when the client goes back to the set-up.
  std::optional<Games> games_{std::in_place, ctx_, lounge_.receiver()};
};

}  // namespace tarvik
