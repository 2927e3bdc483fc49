// SPDX-License-Identifier: GPL-3.0-or-later
// What coding the lounge's records costs the processor, and what it saves:
// the records of a full lounge at play (lounge_play.h), each coded against
// the previous record of its sender as a link carries it, and rebuilt, per
// kind of message. A host relaying a member's message rebuilds it once and
// codes it once for all the members that remember the same previous record.
// The counter "coded" is the coded size in bytes (the record is 2244).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "delta/record_coding.h"
#include "lounge_play.h"

namespace {

using namespace tarvik;
using namespace tarvik::net::delta;

struct Coded {
  Record previous;
  Record record;
  tarvik::net::wire::Bytes coded;
};

// Each message of the play with the record it is coded against.
const std::vector<Coded>& messages_of(bench::Kind kind) {
  static const auto by_kind = [] {
    std::map<bench::Kind, std::vector<Coded>> out;
    bench::BusLounge lounge(1);
    std::vector<Record> last;
    for (const auto& p : lounge.records()) {
      Record r;
      std::memcpy(r.data(), p.bytes().data(), r.size());
      last.push_back(r);
    }
    for (const auto& m : lounge.play(300)) {
      Record r;
      std::memcpy(r.data(), m.packet.bytes().data(), r.size());
      Record& previous = last[static_cast<std::size_t>(m.player)];
      out[bench::kind_of(m.packet)].push_back({previous, r, code_record(r, &previous)});
      previous = r;
    }
    return out;
  }();
  static const std::vector<Coded> none;
  auto it = by_kind.find(kind);
  return it == by_kind.end() ? none : it->second;
}

void code(benchmark::State& state, bench::Kind kind) {
  const auto& messages = messages_of(kind);
  if (messages.empty()) return state.SkipWithError("no message of this kind was played");
  std::size_t i = 0, bytes = 0, n = 0;
  for (auto _ : state) {
    const Coded& m = messages[i++ % messages.size()];
    auto coded = code_record(m.record, &m.previous);
    bytes += coded.size();
    ++n;
    benchmark::DoNotOptimize(coded);
  }
  state.counters["coded"] = static_cast<double>(bytes) / static_cast<double>(n);
}

void rebuild(benchmark::State& state, bench::Kind kind) {
  const auto& messages = messages_of(kind);
  if (messages.empty()) return state.SkipWithError("no message of this kind was played");
  std::size_t i = 0;
  for (auto _ : state) {
    const Coded& m = messages[i++ % messages.size()];
    auto r = rebuild_record(m.coded, &m.previous);
    benchmark::DoNotOptimize(r);
  }
}

void code_alone(benchmark::State& state) {
  const auto& messages = messages_of(bench::Kind::Chat);
  std::size_t i = 0, bytes = 0, n = 0;
  for (auto _ : state) {
    auto coded = code_record(messages[i++ % messages.size()].record, nullptr);
    bytes += coded.size();
    ++n;
    benchmark::DoNotOptimize(coded);
  }
  state.counters["coded"] = static_cast<double>(bytes) / static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
  for (int k = 0; k < static_cast<int>(bench::Kind::Count); ++k) {
    const auto kind = static_cast<bench::Kind>(k);
    const std::string name = bench::kKindNames[k];
    benchmark::RegisterBenchmark(("code " + name).c_str(), code, kind);
    benchmark::RegisterBenchmark(("rebuild " + name).c_str(), rebuild, kind);
  }
  benchmark::RegisterBenchmark("code a record alone (a link's first)", code_alone);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
