// SPDX-License-Identifier: GPL-3.0-or-later
// A headless player for the soak run: the program's core (Games, Lounge, the
// receive side, the session) behind a window port that draws nothing and
// plays no sound. It hosts or joins a lounge on TARVIK_PORT and plays as
// bot_play.h says: at random, but only what the screens allow, through the
// same mouse entry points and the same handling order as the window. All
// choices come from the seed, so a run can be repeated.
//
// It prints one line per event on stdout, each "<ms> <event> ...", where ms
// is the system's monotonic clock in milliseconds:
//   ready <id> <host 0|1>      in the lobby
//   sent <seq>                 a lobby chat line of its own went out
//   chat <name> <seq>          a chat line of another bot arrived
//   screen <n>                 it moved to screen n
//   host                       it became the session host
//   snap <epoch> <state>       the state the soak compares, on request
//   rss <kB> <cpu ms> <heap kB> <peak kB> <allocator kB>   every five
//                              seconds: resident memory, processor time, the
//                              heap in live blocks now and at most since the
//                              last line, and all the allocator holds
//   lost                       the session said it is out for good
//   end                        it left through End
//   tryfail <found> <result>   a search or join failed (sessions found, the
//                              join's result); it tries again
//   tryfail open_lobby <code> <result>   the player could not be created in
//                              the session joined; it starts again
//   nojoin                     no session could be joined
//   enterfail <step> ...       a step on the way into the lobby failed
// and, to trace a disagreement back, whenever they change:
//   know <id>                  a player entered in its player table
//   out <type>                 a message of its own other than chat went out
//   hall <host>:<open>:<hosting>   the Bingo hall as it knows it
//   tables <state>:<holder>:<holder>,...   the Reversi tables
//   maid <state>(<host>),... at <table> host <0|1> seated <0|1> seats <ids>
//                              the Old Maid tables with the hosts it knows,
//                              and its own table, role and the seat holders
//
// The soak steers it through a control folder: while <dir>/pause exists it
// takes no action of its own (it still handles messages and runs the hall
// clock); when <dir>/snap holds a new epoch number it prints a snapshot.
// SIGTERM is the End menu: it closes the session and leaves.
//
// Usage: lounge_bot --name NAME --seed K --control DIR (--host | --join) [--chatter]
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bot_play.h"
#include "games/games.h"
#include "heap_use.h"
#include "lounge/lounge.h"
#include "record/context.h"
#include "record/sjis.h"

namespace tarvik {
namespace {

using Clock = std::chrono::steady_clock;

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void emit(const std::string& line) {
  std::printf("%lld %s\n", now_ms(), line.c_str());
  std::fflush(stdout);
}

std::atomic<bool> end_requested{false};
extern "C" void on_term(int) { end_requested = true; }

// The window port: records nothing that grows, answers every box with OK,
// and reports each chat line of another bot.
class BotWindow : public WindowPort {
 public:
  std::function<int(const StatePacket&)> on_send;
  bool hall_timers = false;
  std::string own_name;  // UTF-8

  int send(const StatePacket& p) override { return on_send ? on_send(p) : -1; }
  void redraw() override {}
  void sound(int) override {}
  void set_caption(const std::string&) override {}
  void set_side_values(const std::string&, const std::string&) override {}
  void chat_append(const std::string& line) override {
    // "name>soak name seq": only the soak's own lines, and not the own ones.
    const auto gt = line.find('>');
    if (gt == std::string::npos) return;
    const std::string from = line.substr(0, gt);
    if (from == own_name) return;
    char name[64] = {};
    long long seq = -1;
    if (std::sscanf(line.c_str() + gt + 1, "soak %63s %lld", name, &seq) == 2 && from == name)
      emit("chat " + from + " " + std::to_string(seq));
  }
  void chat_clear() override {}
  // Every box is answered OK at once.
  void message_box(const std::string&, const std::string&, MsgIcon, MsgButtons,
                   std::function<void(MsgAnswer)> answered) override {
    if (answered) answered(MsgAnswer::Ok);
  }
  // The timeline runs in the player's loop (pump).
  void request_frames() override {}
  void start_hall_timers() override { hall_timers = true; }
};

struct Options {
  std::string name;
  std::uint64_t seed = 1;
  std::string control;
  bool host = false;
  bool chatter = false;  // mostly talks in the waiting room
};

bool parse(int argc, char** argv, Options& o) {
  bool role = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--name" && value(o.name)) continue;
    if (a == "--seed" && value(v)) {
      o.seed = std::strtoull(v.c_str(), nullptr, 10);
      continue;
    }
    if (a == "--control" && value(o.control)) continue;
    if (a == "--chatter") {
      o.chatter = true;
      continue;
    }
    if (a == "--host" || a == "--join") {
      o.host = a == "--host";
      role = true;
      continue;
    }
    return false;
  }
  return role && !o.name.empty() && o.name.size() <= kNameMax && !o.control.empty();
}

class Bot {
 public:
  explicit Bot(const Options& o) : opt_(o), game_rng_(o.seed ^ 0x5eed), lounge_(ctx_) {
    win_.own_name = o.name;
    win_.on_send = [this](const StatePacket& p) {
      // Chat is reported by its receivers; every other kind sent is traced.
      if (p.type != 0) emit("out " + std::to_string(p.type));
      return lounge_.send(p);
    };
    ctx_.own_name = sjis::from_utf8(o.name);
    games_.emplace(ctx_, lounge_.receiver(), game_rng_);
    games_->name_waiting_room();
    bench::BotPlay::Setup play;
    play.seed = o.seed;
    play.chatter = o.chatter;
    play.now_ms = now_ms;
    play.line = [name = o.name](long long seq) { return "soak " + name + " " + std::to_string(seq); };
    play.said = [](long long seq) { emit("sent " + std::to_string(seq)); };
    play_.emplace(ctx_, *games_, lounge_.inbox(), std::move(play));
    lounge_.set_session_lost([this] { lost_ = true; });
  }

  // Into the lobby: 0, or the exit status.
  int enter() {
    lounge_.set_address_prompt([] { return std::optional<std::string>(std::string()); });
    if (opt_.host) {
      if (lounge_.new_session_object() != 0) return fail("new_session_object");
      if (lounge_.search(0).end_code != 0 || lounge_.create_session() != 0) return fail("create");
      if (const std::string why = open_lobby(); !why.empty()) return fail(why);
    } else {
      // The host may be changing: look again for a while. A failed search or
      // join throws the session object away, as the window's way back to the
      // set-up does: a fresh one for each try. So does a host that goes while
      // this player is still being created: with no roster yet it cannot
      // follow the host change, and a user would start again from the search.
      bool joined = false;
      for (int attempt = 0; attempt < 20 && !end_requested; ++attempt) {
        if (lounge_.new_session_object() != 0) return fail("new_session_object");
        const Lounge::SearchResult r = lounge_.search(0);
        if (r.end_code != 0) return fail("search " + std::to_string(r.end_code));
        if (r.searched && !lounge_.sessions().empty() && lounge_.join_session(0) == 0) {
          const std::string why = open_lobby();
          if (why.empty()) {
            joined = true;
            break;
          }
          emit("tryfail " + why);
          lounge_.reset();
        } else {
          // Why this try failed: nothing found, or the join's own result.
          emit("tryfail " + std::to_string(lounge_.sessions().size()) + " " + std::to_string(lounge_.last_result()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
      if (!joined) {
        emit("nojoin");
        return 4;
      }
    }
    ctx_.input_ready = true;
    was_host_ = ctx_.hosts_session;
    emit("ready " + std::to_string(ctx_.own_dpid) + " " + (was_host_ ? "1" : "0"));
    return 0;
  }

  // The player in the session and the lobby open: empty, or what failed.
  std::string open_lobby() {
    if (int code = lounge_.open_lobby(ctx_.own_name, [this] { signals_.fetch_add(1); }))
      return "open_lobby " + std::to_string(code) + " " + std::to_string(lounge_.last_result());
    return {};
  }

  static int fail(const std::string& what) {
    emit("enterfail " + what);
    return 1;
  }

  int run() {
    // A snapshot asked for before this player came is not its to answer.
    std::ifstream(opt_.control + "/snap") >> last_epoch_;
    long long next_action = now_ms() + 500;
    long long next_tick = 0;
    long long next_control = 0;
    long long next_rss = 0;
    int last_screen = ctx_.sp.screen;
    for (;;) {
      pump();
      trace();
      heap_peak_ = std::max(heap_peak_, bench::heap_in_use());
      if (lost_) {
        emit("lost");
        lounge_.close();
        return 0;
      }
      if (end_requested) {
        emit("end");
        lounge_.close();  // the End menu: nothing else is said
        return 0;
      }
      const long long now = now_ms();
      if (ctx_.hosts_session && !was_host_) {
        was_host_ = true;
        emit("host");
      }
      if (ctx_.sp.screen != last_screen) {
        last_screen = ctx_.sp.screen;
        emit("screen " + std::to_string(last_screen));
      }
      if (win_.hall_timers && now >= next_tick) {
        games_->bingo().clock_fired(lounge_.inbox());
        next_tick = now + games_->hall_tick_ms();
      }
      if (now >= next_control) {
        next_control = now + 50;
        read_control();
      }
      if (now >= next_rss) {
        next_rss = now + 5000;
        report_rss();
      }
      if (!paused_ && now >= next_action) {
        play_->act();
        next_action = now + 150 + play_->pick(600);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  void pump() {
    if (signals_.exchange(0) > 0) lounge_.inbox().notify();
    // The frames of what the games animate, as fast as they come.
    for (Timeline& t = ctx_.timeline; !t.idle() && !t.waiting();) t.advance();
  }

  // What changed since the last look: players newly known (a line from this
  // player reaches one only once this player knows it), the Bingo hall, the
  // Reversi tables and the Old Maid tables; a disagreement found later can be
  // traced back.
  void trace() {
    std::set<std::uint32_t> ids = player_ids();
    for (std::uint32_t id : ids)
      if (!known_.count(id)) emit("know " + std::to_string(id));
    known_ = std::move(ids);
    BingoHall& hall = games_->bingo();
    const std::string h = std::to_string(hall.hall_host()) + ":" + std::to_string(ctx_.sp.bingo_open) + ":" +
                          std::to_string(hall.hosts_hall ? 1 : 0);
    if (h != last_hall_) emit("hall " + (last_hall_ = h));
    const std::string t = reversi_tables();
    if (t != last_tables_) emit("tables " + (last_tables_ = t));
    const std::string m = old_maid_tables();
    if (m != last_maid_) emit("maid " + (last_maid_ = m));
  }

  // The player table's ids, in order: this client is in it too.
  std::set<std::uint32_t> player_ids() const {
    std::set<std::uint32_t> ids;
    for (int i = 0; i < kPlayerSlots; ++i)
      if (const auto& e = lounge_.players().slot(i)) ids.insert(e->dpid);
    return ids;
  }

  std::string reversi_tables() {
    std::string s;
    ReversiTables& rv = games_->reversi();
    for (int t = 0; t < kReversiTables; ++t) {
      if (t) s += ',';
      s += std::to_string(ctx_.sp.table_state[t]) + ':' + std::to_string(rv.holder(t, 0)) + ':' +
           std::to_string(rv.holder(t, 1));
    }
    return s;
  }

  std::string old_maid_tables() {
    const OldMaidTables& tables = games_->old_maid();
    std::string s;
    for (int t = 1; t <= kOldMaidTables; ++t) {
      if (t > 1) s += ',';
      s += std::to_string(ctx_.sp.old_maid_table_state[t - 1]) + '(' + std::to_string(tables.table_host(t)) + ')';
    }
    s += " at " + std::to_string(tables.table()) + " host " + (tables.is_table_host() ? "1" : "0") + " seated " +
         (tables.seated ? "1" : "0") + " seats";
    for (int seat = 0; seat < kOldMaidSeats; ++seat) s += ' ' + std::to_string(tables.holder(seat));
    return s;
  }

  void read_control() {
    struct stat st {};
    paused_ = ::stat((opt_.control + "/pause").c_str(), &st) == 0;
    std::ifstream f(opt_.control + "/snap");
    long long epoch = 0;
    if (f >> epoch && epoch != last_epoch_) {
      last_epoch_ = epoch;
      snapshot(epoch);
    }
  }

  // What every player must agree on, once the lounge is quiet.
  void snapshot(long long epoch) {
    const StatePacket& sp = ctx_.sp;
    std::string s = "snap ";
    s += std::to_string(epoch);
    s += " host=";
    s += std::to_string(ctx_.hosts_session);
    s += " players=";
    bool first = true;
    for (std::uint32_t id : player_ids()) {
      if (!first) s += ',';
      first = false;
      s += std::to_string(id);
    }
    s += " reversi=";
    s += reversi_tables();
    s += " bingo=";
    s += std::to_string(games_->bingo().hall_host());
    s += ':';
    s += std::to_string(sp.bingo_open);
    s += " oldmaid=";
    for (int t = 0; t < kOldMaidTables; ++t) {
      if (t) s += ',';
      s += std::to_string(sp.old_maid_table_state[t]);
    }
    emit(s);
  }

  void report_rss() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(f);
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const long long cpu = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000LL +
                          (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
    emit("rss " + std::to_string(resident * (sysconf(_SC_PAGESIZE) / 1024)) + " " + std::to_string(cpu) + " " +
         std::to_string(bench::heap_in_use() / 1024) + " " + std::to_string(heap_peak_ / 1024) + " " +
         std::to_string(bench::allocator_holds() / 1024));
    heap_peak_ = 0;
  }

  Options opt_;
  Random game_rng_;
  BotWindow win_;
  Context ctx_{win_};
  Lounge lounge_;
  std::optional<Games> games_;
  std::optional<bench::BotPlay> play_;
  std::atomic<int> signals_{0};
  bool lost_ = false;
  bool was_host_ = false;
  std::size_t heap_peak_ = 0;  // the most heap in use since the last rss line
  bool paused_ = false;
  std::set<std::uint32_t> known_;  // the ids in the player table at the last look
  std::string last_hall_;
  std::string last_tables_;
  std::string last_maid_;
  long long last_epoch_ = 0;
};

}  // namespace
}  // namespace tarvik

int main(int argc, char** argv) {
  tarvik::Options o;
  if (!tarvik::parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: %s --name NAME --seed K --control DIR (--host | --join) [--chatter]\n", argv[0]);
    return 2;
  }
  std::signal(SIGTERM, tarvik::on_term);
  tarvik::Bot bot(o);
  if (int code = bot.enter()) return code;
  return bot.run();
}
