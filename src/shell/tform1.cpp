// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/tform1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "record/chat.h"
#include "record/sjis.h"
#include "shell/input_limit.h"
#include "shell/play_area.h"

namespace tarvik {
namespace {

// `q` takes UTF-8. `from_sjis` takes CP932 text such as the stored link titles and converts it to
// UTF-8 first.
QString q(const std::string& utf8) { return QString::fromStdString(utf8); }
QString from_sjis(const std::string& cp932) { return q(sjis::to_utf8(cp932)); }

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Form1");
  // Single border with the system menu and minimise box only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  client_ = new QWidget(this);
  setCentralWidget(client_);
  build_menu();
  build_widgets();
  // The window previews every key typed in it.
  qApp->installEventFilter(this);
  // These placeholders fill the link arrays before `FormCreate` sets the real defaults and loads
  // link.det. Titles are held as CP932, the same as the file.
  link_title.fill(sjis::from_utf8("No_Link"));
  link_address.fill("http://");
  media_init();
}

TForm1::~TForm1() { qApp->removeEventFilter(this); }

void TForm1::place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
}

// The command is queued on the lounge inbox's idle hook rather than run inside the menu's signal.
void TForm1::after_handlers(std::function<void()> command) { lounge_.inbox().when_idle(std::move(command)); }

void TForm1::build_menu() {
  QMenuBar* bar = menuBar();
  File1 = bar->addMenu("File");
  End1 = File1->addAction("End");
  connect(End1, &QAction::triggered, this, [this] { End1Click(); });

  Config1 = bar->addMenu("Config");
  FULLON = Config1->addAction("FULL ON");
  FULLON->setShortcut(Qt::Key_F1);
  FULLON->setVisible(false);
  // Dialog and full-screen commands go through `after_handlers`. Sound, Hostpeek, WINIPCFG and
  // port mapping run at once from their signal.
  connect(FULLON, &QAction::triggered, this, [this] { after_handlers([this] { FULLON1Click(); }); });
  N3 = Config1->addAction("Sound ON");
  N3->setShortcut(Qt::Key_F2);
  connect(N3, &QAction::triggered, this, [this] { N3Click(); });
  IP1 = Config1->addAction("Hostpeek");
  IP1->setShortcut(Qt::Key_F3);
  connect(IP1, &QAction::triggered, this, [this] { IP1Click(); });
  WINIPCFG1 = Config1->addAction("WINIPCFG");
  WINIPCFG1->setShortcut(Qt::Key_F4);
  connect(WINIPCFG1, &QAction::triggered, this, [this] { WINIPCFG1Click(); });
  Config1->addSeparator();
  ADDR1 = Config1->addAction("参加用アドレス");
  ADDR1->setShortcut(Qt::Key_F5);
  connect(ADDR1, &QAction::triggered, this, [this] { after_handlers([this] { ADDR1Click(); }); });
  PORTMAP1 = Config1->addAction("ルーターのポート開放");
  PORTMAP1->setCheckable(true);
  connect(PORTMAP1, &QAction::triggered, this, [this] { PORTMAP1Click(); });

  LINK1 = bar->addMenu("Link");
  N2 = LINK1->addAction("作者ＨＰ");
  connect(N2, &QAction::triggered, this, [this] { after_handlers([this] { N2Click(); }); });
  Edit1 = LINK1->addAction("編集");
  connect(Edit1, &QAction::triggered, this, [this] { after_handlers([this] { Edit1Click(); }); });
  LINK1->addSeparator();
  // Slot `i` passes the 1-based `n` that `y_LinkClick` expects (1..5). `FormCreate` later sets the
  // titles from `link_title`.
  for (int i = 0; i < 5; ++i) {
    y_Link[i] = LINK1->addAction("No_Link");
    connect(y_Link[i], &QAction::triggered, this, [this, i] { y_LinkClick(i + 1); });
  }

  N1 = bar->addMenu("ＨＥＬＰ");
  About1 = N1->addAction("バージョン情報");
  connect(About1, &QAction::triggered, this, [this] { after_handlers([this] { About1Click(); }); });
}

void TForm1::build_widgets() {
  QWidget* c = client_;
  GroupBox1 = new QGroupBox("名前を入れてね", c);
  K_E1 = new QLineEdit(GroupBox1);
  // A name is 14 bytes of CP932: 14 letters, or 7 kanji. No cap on
  // characters besides: it would cut an emoji (two UTF-16 units) in half.
  name_limit_ = new InputLimit(K_E1, [] { return std::size_t{kNameMax}; });

  GroupBox2 = new QGroupBox("サービス・プロバイダの選択", c);
  ComboBox1 = new QComboBox(GroupBox2);
  K_B1 = new QPushButton("ＯＫ", GroupBox2);
  connect(K_B1, &QPushButton::clicked, this, [this] { K_B1Click(); });

  GroupBox3 = new QGroupBox("セッションの選択", c);
  // The list, the radios and the second ＯＫ are children of the client area, not of GroupBox3, so
  // `FormF` places them at the group's offsets.
  ListBox1 = new QListWidget(c);
  CheckBox2 = new QRadioButton("クライアント", c);
  CheckBox1 = new QRadioButton("サーバー", c);
  // Server is checked from the start, so `FormF(0)` enables the password box.
  CheckBox1->setChecked(true);
  connect(CheckBox1, &QRadioButton::clicked, this, [this] { CheckBox1Click(); });
  connect(CheckBox2, &QRadioButton::clicked, this, [this] { CheckBox2Click(); });
  K_B2 = new QPushButton("ＯＫ", c);
  connect(K_B2, &QPushButton::clicked, this, [this] { K_B2Click(); });
  // The password of a lounge this client hosts, in the name group's free room.
  PasswordLabel = new QLabel("パスワード", GroupBox1);
  PasswordEdit = new QLineEdit(GroupBox1);
  PasswordEdit->setObjectName("host_password");
  PasswordEdit->setEchoMode(QLineEdit::Password);
  PasswordEdit->setToolTip("サーバーになるときのパスワード（空欄のときは誰でも参加できます）");
  // This limit is counted in bytes against the network's password maximum.
  password_limit_ = new InputLimit(PasswordEdit, [] { return net::kMaxPasswordBytes; });

  play_area = new PlayArea(c);
  // All placement uses fixed pixels. The 480×280 play area at the origin is the lounge's screen
  // and stays hidden during set-up.
  place(play_area, 0, 0, 480, 280);
  play_area->hide();
  play_area->on_move = [this](int x, int y) { FormMouseMove(x, y); };
  play_area->on_release = [this](Qt::MouseButton b, int x, int y) { FormMouseUp(b, x, y); };

  m_p = new QFrame(c);
  m_p->setFrameStyle(QFrame::Box | QFrame::Plain);
  Memo1 = new QPlainTextEdit(m_p);
  Memo1->setReadOnly(true);
  // The log and the send button never take focus, so typing in the lounge stays in the chat line.
  Memo1->setFocusPolicy(Qt::NoFocus);
  Memo1->setFrameStyle(QFrame::NoFrame);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setStyleSheet("QPlainTextEdit { background: white; color: black; }");
  place(Memo1, 2, 2, 400, 138);
  M_Edit = new QLineEdit(m_p);
  place(M_Edit, 80, 144, 393, 20);
  // The chat line holds what can be sent and shown whole after the name.
  chat_limit_ = new InputLimit(M_Edit, [this] { return chat_input_limit(ctx_.own_name); });
  M_B = new QPushButton("送信", m_p);
  place(M_B, 8, 144, 65, 17);
  M_B->setFocusPolicy(Qt::NoFocus);
  connect(M_B, &QPushButton::clicked, this, [this] { M_BClick(); });
  m_p->hide();

  Panel1 = new QFrame(c);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  place(Panel1, 480, 0, 160, 480);
  Label1 = new QLabel("プレイヤー人数", Panel1);
  place(Label1, 8, 8, 144, 16);
  Edit2 = new QLineEdit(Panel1);
  Edit2->setReadOnly(true);
  place(Edit2, 8, 26, 144, 20);
  Label2 = new QLabel("ポイント", Panel1);
  place(Label2, 8, 58, 144, 16);
  Edit3 = new QLineEdit(Panel1);
  Edit3->setReadOnly(true);
  place(Edit3, 8, 76, 144, 20);

  Timer1 = new QTimer(this);
  // Timer1 fires every millisecond and Timer2 every second. Neither is started here.
  Timer1->setInterval(1);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer_i(); });
  Timer2 = new QTimer(this);
  Timer2->setInterval(1000);
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
}

// For example, `FormF(0)` passes 314×410: the client becomes 308×367, and the window 308 by 367
// plus the menu bar's height.
void TForm1::set_client_size(int outer_width, int outer_height) {
  int w = outer_width - kFrameWidth;
  int h = outer_height - kFrameHeight;
  client_->setFixedSize(w, h);
  setFixedSize(w, h + menuBar()->sizeHint().height());
}

void TForm1::FormCreate() {
  // The C random generator is seeded once, from the time at start.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  full_screen_ = false;
  joined_ = false;
  FormF(0);
  // The box shows this default until `name_load` runs.
  K_E1->setText("No_name");
  name_load();
  // The default links go in before `link_load`, which may replace them. The menu texts are set
  // after loading, converted from CP932.
  link_title[0] = sjis::from_utf8("Ｌｕｍｏ掲示板");
  link_address[0] = "http://lumo.example.com/bbs/";
  for (int i = 1; i < 5; ++i) {
    link_title[i] = sjis::from_utf8("No_Link");
    link_address[i] = "http://";
  }
  link_load();
  for (int i = 0; i < 5; ++i) y_Link[i]->setText(from_sjis(link_title[i]));
  portmap_load();
  games_->start_points(0);
  // The session object comes last, after the name, links and points are in place, and fills
  // ComboBox1.
  dp_set();
}

void TForm1::FormF(int mode) {
  // Mode 0 is the set-up and mode 1 the lounge. Any other value changes nothing.
  if (mode == 0) {
    set_client_size(314, 410);
    GroupBox1->show();
    place(GroupBox1, 6, 6, 296, 91);
    K_E1->show();
    place(K_E1, 20, 30, 130, 20);
    GroupBox2->show();
    place(GroupBox2, 6, 108, 296, 101);
    ComboBox1->show();
    place(ComboBox1, 10, 22, 233, 20);
    K_B1->setEnabled(true);
    place(K_B1, 180, 55, 75, 25);
    GroupBox3->show();
    place(GroupBox3, 6, 224, 296, 137);
    // Offsets from the group's corner at (6, 224) put the list at (16, 288), Client at (16, 256),
    // Server at (182, 256) and the ＯＫ at (186, 302).
    const int gl = GroupBox3->x(), gt = GroupBox3->y();
    ListBox1->show();
    place(ListBox1, gl + 10, gt + 64, 132, 50);
    CheckBox1->hide();
    CheckBox1->move(gl + 176, gt + 32);
    CheckBox1->adjustSize();
    CheckBox2->hide();
    CheckBox2->move(gl + 10, gt + 32);
    CheckBox2->adjustSize();
    K_B2->show();
    K_B2->setEnabled(false);
    place(K_B2, gl + 180, gt + 78, 75, 25);
    PasswordLabel->show();
    place(PasswordLabel, 20, 62, 66, 20);
    PasswordEdit->show();
    // The host password can be typed only while Server is chosen.
    PasswordEdit->setEnabled(CheckBox1->isChecked());
    place(PasswordEdit, 90, 60, 130, 20);
    m_p->hide();
    play_area->hide();
    setWindowTitle("詳細設定");
  } else if (mode == 1) {
    GroupBox1->hide();
    GroupBox2->hide();
    GroupBox3->hide();
    ListBox1->hide();
    CheckBox1->hide();
    CheckBox2->hide();
    K_B2->hide();
    PasswordLabel->hide();
    PasswordEdit->hide();
    // The password is cleared on entering the lounge, so it does not stay in the hidden box.
    PasswordEdit->clear();
    place(m_p, 0, 283, 480, 177);
    m_p->show();
    Memo1->resize(475, Memo1->height());
    games_->name_waiting_room();
    play_area->show();
    // The size is set after the layout: 486×503 gives a 480×460 client, which the chat frame (283
    // + 177 = 460) fills to the bottom.
    set_client_size(486, 503);
  }
}

void TForm1::FormActivate() {
  // The screen is redrawn only when the frame loop reports a drawn frame (flag 1).
  if (drawn_flag() == 1) full_print(ctx_.sp.screen);
}

void TForm1::FormPaint() {
  if (drawn_flag() == 1) full_print(ctx_.sp.screen);
}

void TForm1::FormClose() {
  // A hall host tells everybody the hall is gone; a table host or a seated
  // player leaves its Old Maid table.
  games_->bingo().form_close();
  games_->old_maid().leave_on_close();
  link_save();
  name_save();
  p_end(0);
}

// The End menu saves the same two files as closing the window but skips the games' leave steps.
void TForm1::End1Click() {
  link_save();
  name_save();
  p_end(0);
}

// --- the core's narrow interface ---

void TForm1::redraw() { full_print(ctx_.sp.screen); }

void TForm1::set_caption(const std::string& caption) { setWindowTitle(q(caption)); }

void TForm1::set_side_values(const std::string& players, const std::string& points) {
  Edit2->setText(q(players));
  Edit3->setText(q(points));
}

void TForm1::chat_append(const std::string& line) { Memo1->appendPlainText(q(line)); }

void TForm1::chat_clear() { Memo1->clear(); }

MsgAnswer TForm1::message_box(const std::string& text, const std::string& caption, MsgIcon icon,
                              MsgButtons buttons) {
  // Unlike the window port's box, this one blocks in `exec()` until it is answered. Any result but
  // Ok counts as Cancel.
  QMessageBox box(this);
  box.setWindowTitle(q(caption));
  box.setText(q(text));
  switch (icon) {
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
  }
  if (buttons == MsgButtons::OkCancel)
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  else
    box.setStandardButtons(QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
}

// Lets the core run pending window events from inside its own work.
void TForm1::process_events() { QCoreApplication::processEvents(); }

// --- window events ---

void TForm1::closeEvent(QCloseEvent* e) {
  FormClose();
  e->accept();
}

void TForm1::changeEvent(QEvent* e) {
  // Only gaining activation repaints; losing it just goes on to the base class.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
  QMainWindow::changeEvent(e);
}

bool TForm1::event(QEvent* e) {
  // Every event reaches the media engine's hook first, paint events also repaint the screen, and
  // the base class still handles everything.
  media_event(e);
  if (e->type() == QEvent::Paint) FormPaint();
  return QMainWindow::event(e);
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    // Only Enter aimed at a widget of this window is considered; dialogs get their own Enter.
    if (w && w->window() == this && enter) {
      // While a conversion is open, Enter is the input method's: it commits
      // the conversion, and the line goes with the next Enter.
      if ((w == K_E1 && name_limit_->composing()) || (w == M_Edit && chat_limit_->composing())) return true;
      if (enter_sends_chat(w)) {
        // Enter reaches the key handler as character code 13 (carriage return), and the key goes
        // no further.
        KeyPress(13);
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

// Enter sends the chat line from the chat box, and in the lounge also from
// where no control takes it (the play area, or passed up to the window); the
// set-up's boxes and buttons get their Enter.
bool TForm1::enter_sends_chat(const QWidget* target) const {
  // The chat line always sends. The play area, the client area and the window send only once
  // `joined_` is set; during set-up they return false.
  if (target == M_Edit) return true;
  return joined_ && (target == play_area || target == client_ || target == this);
}

void TForm1::Timer2Timer() {
  // The hall clock touches the shared state: it waits its turn behind a
  // message or a user action in progress, and ticks held meanwhile are one.
  games_->bingo().clock_fired(lounge_.inbox());
}

}  // namespace tarvik
