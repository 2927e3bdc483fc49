// SPDX-License-Identifier: GPL-3.0-or-later
#include "oldmaid/old_maid_deck.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tarvik {
namespace {

// Pairs of one hand held as a plain array of n codes: the discard rule over
// slots j < k, earliest pair first.
void discard_pairs(int* cards, int n) {
  for (int j = 0; j + 1 < n; ++j)
    for (int k = j + 1; k < n; ++k)
      if (cards[j] < kJoker && cards[k] < kJoker && rank_of(cards[j]) == rank_of(cards[k])) {
        cards[j] = kNoCard;
        cards[k] = kNoCard;
      }
}

}  // namespace

int ba_cadec(const StatePacket& sp, int seat) {
  for (int j = 0; j < kOldMaidSlots; ++j)
    if (sp.ba_card(j, seat) == kNoCard) return j;
  return kOldMaidSlots;
}

void ba_caded(StatePacket& sp, int seat) {
  for (int i = 0; i + 1 < kOldMaidSlots; ++i) {
    if (sp.ba_card(i, seat) != kNoCard) continue;
    for (int k = i + 1; k < kOldMaidSlots; ++k) {
      if (sp.ba_card(k, seat) == kNoCard) continue;
      sp.ba_card(i, seat) = sp.ba_card(k, seat);
      sp.ba_card(k, seat) = kNoCard;
      break;
    }
  }
}

void ba_checkc(StatePacket& sp) {
  for (int s = 0; s < kOldMaidSeats; ++s) {
    const int n = ba_cadec(sp, s);
    std::array<int, kOldMaidSlots> hand{};
    for (int j = 0; j < kOldMaidSlots; ++j) hand[j] = sp.ba_card(j, s);
    discard_pairs(hand.data(), n);
    for (int j = 0; j < kOldMaidSlots; ++j) sp.ba_card(j, s) = hand[j];
    ba_caded(sp, s);
  }
}

int total_cards(const StatePacket& sp) {
  int total = 0;
  for (int s = 0; s < kOldMaidSeats; ++s) total += ba_cadec(sp, s);
  return total;
}

bool game_finished(const StatePacket& sp) { return total_cards(sp) <= 1; }

bool deal_once(StatePacket& sp, Random& rng) {
  sp.ba_playing = 1;
  for (int s = 0; s < kOldMaidSeats; ++s) {
    for (int j = 0; j < 13; ++j) sp.ba_card(j, s) = 13 * s + j;
    sp.ba_card(13, s) = kNoCard;
  }
  sp.ba_card(13, 0) = kJoker;
  for (int s = 0; s < kOldMaidSeats; ++s)
    for (int j = 0; j < 13; ++j) {
      const int r = rng.below(13);
      const int t = rng.below(kOldMaidSeats);
      std::swap(sp.ba_card(j, s), sp.ba_card(r, t));
    }
  // The joker takes a random place among the 52; that card becomes seat 0's
  // fourteenth.
  const int r = rng.below(13);
  const int t = rng.below(kOldMaidSeats);
  sp.ba_card(13, 0) = sp.ba_card(r, t);
  sp.ba_card(r, t) = kJoker;
  ba_checkc(sp);
  for (int s = 0; s < kOldMaidSeats; ++s)
    if (ba_cadec(sp, s) < 3) return false;
  return true;
}

int deal(StatePacket& sp, Random& rng) {
  int attempts = 1;
  while (!deal_once(sp, rng)) ++attempts;
  return attempts;
}

void rotate_hand(StatePacket& sp, int seat, int direction) {
  const int n = ba_cadec(sp, seat);
  if (n < 2) return;
  if (direction == 1) {
    const int first = sp.ba_card(0, seat);
    for (int j = 0; j + 1 < n; ++j) sp.ba_card(j, seat) = sp.ba_card(j + 1, seat);
    sp.ba_card(n - 1, seat) = first;
  } else {
    const int last = sp.ba_card(n - 1, seat);
    for (int j = n - 1; j > 0; --j) sp.ba_card(j, seat) = sp.ba_card(j - 1, seat);
    sp.ba_card(0, seat) = last;
  }
}

void shuffle_hand(StatePacket& sp, int seat, Random& rng) {
  const int n = ba_cadec(sp, seat);
  if (n < 2) return;
  for (int i = 0; i < n; ++i) {
    const int r = rng.below(n);
    if (r != i) std::swap(sp.ba_card(i, seat), sp.ba_card(r, seat));
  }
}

int take_card(StatePacket& sp, int source, int slot) {
  const int card = sp.ba_card(slot, source);
  sp.ba_card(slot, source) = kNoCard;
  return card;
}

void settle_transfer(StatePacket& sp, int drawer, int source, int card) {
  ba_caded(sp, source);
  // The drawer's hand with room for the drawn card: appending and then
  // discarding pairs gives what the fourteen slots can hold.
  std::array<int, kOldMaidSlots + 1> hand{};
  const int n = ba_cadec(sp, drawer);
  for (int j = 0; j < kOldMaidSlots; ++j) hand[j] = sp.ba_card(j, drawer);
  hand[n] = card;
  discard_pairs(hand.data(), n + 1);
  int k = 0;
  for (int j = 0; j <= n; ++j)
    if (hand[j] != kNoCard && k < kOldMaidSlots) sp.ba_card(k++, drawer) = hand[j];
  for (; k < kOldMaidSlots; ++k) sp.ba_card(k, drawer) = kNoCard;
  ba_checkc(sp);
}

bool hands_valid(const StatePacket& sp) {
  std::array<bool, kDeckSize> seen{};
  for (int s = 0; s < kOldMaidSeats; ++s) {
    bool ended = false;
    for (int j = 0; j < kOldMaidSlots; ++j) {
      const int v = sp.ba_card(j, s);
      if (v == kNoCard) {
        ended = true;
        continue;
      }
      if (ended || v < 0 || v > kJoker || seen[v]) return false;
      seen[v] = true;
    }
  }
  return true;
}

bool only_reorders(const StatePacket& sp, const StatePacket& msg, int seat) {
  if (!is_seat(seat)) return false;
  for (int s = 0; s < kOldMaidSeats; ++s) {
    if (s == seat) continue;
    for (int j = 0; j < kOldMaidSlots; ++j)
      if (sp.ba_card(j, s) != msg.ba_card(j, s)) return false;
  }
  std::array<int, kOldMaidSlots> mine{}, theirs{};
  for (int j = 0; j < kOldMaidSlots; ++j) {
    mine[j] = sp.ba_card(j, seat);
    theirs[j] = msg.ba_card(j, seat);
  }
  if (ba_cadec(sp, seat) != ba_cadec(msg, seat)) return false;
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  return mine == theirs;
}

}  // namespace tarvik
