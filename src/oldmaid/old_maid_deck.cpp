// SPDX-License-Identifier: GPL-3.0-or-later
#include "oldmaid/old_maid_deck.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tarvik {
namespace {

// Pairs of one hand held as a plain array of n codes: the discard rule over
// slots j < k, earliest pair first.
void discard_pairs_in(int* cards, int n) {
  // Once slot j pairs, it holds kNoCard and fails the `< kJoker` test, so j pairs at most once and
  // later slots stay free for other pairs; three of a rank in slots 1, 4 and 6 lose 1 and 4 and
  // keep 6.
  for (int j = 0; j + 1 < n; ++j)
    for (int k = j + 1; k < n; ++k)
      if (cards[j] < kJoker && cards[k] < kJoker && rank_of(cards[j]) == rank_of(cards[k])) {
        cards[j] = kNoCard;
        cards[k] = kNoCard;
      }
}

}  // namespace

// The count depends on the hand being compact: a card after a gap is not counted.
int hand_size(const StatePacket& sp, int seat) {
  for (int j = 0; j < kOldMaidSlots; ++j)
    if (sp.old_maid_card(j, seat) == kNoCard) return j;
  return kOldMaidSlots;
}

void compact_hand(StatePacket& sp, int seat) {
  // Each empty slot pulls forward the nearest later card, so [A, -, B, -, C] becomes [A, B, C, -,
  // -] with the order kept.
  for (int i = 0; i + 1 < kOldMaidSlots; ++i) {
    if (sp.old_maid_card(i, seat) != kNoCard) continue;
    for (int k = i + 1; k < kOldMaidSlots; ++k) {
      if (sp.old_maid_card(k, seat) == kNoCard) continue;
      sp.old_maid_card(i, seat) = sp.old_maid_card(k, seat);
      sp.old_maid_card(k, seat) = kNoCard;
      break;
    }
  }
}

void discard_pairs(StatePacket& sp) {
  for (int s = 0; s < kOldMaidSeats; ++s) {
    const int n = hand_size(sp, s);
    // All fourteen slots are copied back so that empties and cards past n are kept, and
    // compact_hand then closes the gaps the discards left.
    std::array<int, kOldMaidSlots> hand{};
    for (int j = 0; j < kOldMaidSlots; ++j) hand[j] = sp.old_maid_card(j, s);
    discard_pairs_in(hand.data(), n);
    for (int j = 0; j < kOldMaidSlots; ++j) sp.old_maid_card(j, s) = hand[j];
    compact_hand(sp, s);
  }
}

int total_cards(const StatePacket& sp) {
  int total = 0;
  for (int s = 0; s < kOldMaidSeats; ++s) total += hand_size(sp, s);
  return total;
}

bool game_finished(const StatePacket& sp) { return total_cards(sp) <= 1; }

bool deal_once(StatePacket& sp, Random& rng) {
  // The deal sets seat s to the thirteen codes 13*s .. 13*s+12 and puts the joker in seat 0's
  // fourteenth slot before any shuffling.
  sp.old_maid_dealt = 1;
  for (int s = 0; s < kOldMaidSeats; ++s) {
    for (int j = 0; j < 13; ++j) sp.old_maid_card(j, s) = 13 * s + j;
    sp.old_maid_card(13, s) = kNoCard;
  }
  sp.old_maid_card(13, 0) = kJoker;
  for (int s = 0; s < kOldMaidSeats; ++s)
    for (int j = 0; j < 13; ++j) {
      // Each of the 52 card slots is swapped with a random one of the 52; slot 13 is never chosen,
      // so the joker stays out of this shuffle.
      const int r = rng.below(13);
      const int t = rng.below(kOldMaidSeats);
      std::swap(sp.old_maid_card(j, s), sp.old_maid_card(r, t));
    }
  // The joker takes a random place among the 52; that card becomes seat 0's
  // fourteenth.
  const int r = rng.below(13);
  const int t = rng.below(kOldMaidSeats);
  sp.old_maid_card(13, 0) = sp.old_maid_card(r, t);
  sp.old_maid_card(r, t) = kJoker;
  discard_pairs(sp);
  for (int s = 0; s < kOldMaidSeats; ++s)
    if (hand_size(sp, s) < 3) return false;
  return true;
}

int deal(StatePacket& sp, Random& rng) {
  int attempts = 1;
  while (!deal_once(sp, rng)) ++attempts;
  return attempts;
}

void rotate_hand(StatePacket& sp, int seat, int direction) {
  const int n = hand_size(sp, seat);
  if (n < 2) return;
  // Any direction other than 1 rotates right: [A, B, C] becomes [B, C, A] with 1 and [C, A, B]
  // otherwise.
  if (direction == 1) {
    const int first = sp.old_maid_card(0, seat);
    for (int j = 0; j + 1 < n; ++j) sp.old_maid_card(j, seat) = sp.old_maid_card(j + 1, seat);
    sp.old_maid_card(n - 1, seat) = first;
  } else {
    const int last = sp.old_maid_card(n - 1, seat);
    for (int j = n - 1; j > 0; --j) sp.old_maid_card(j, seat) = sp.old_maid_card(j - 1, seat);
    sp.old_maid_card(0, seat) = last;
  }
}

void shuffle_hand(StatePacket& sp, int seat, Random& rng) {
  const int n = hand_size(sp, seat);
  if (n < 2) return;
  for (int i = 0; i < n; ++i) {
    const int r = rng.below(n);
    if (r != i) std::swap(sp.old_maid_card(i, seat), sp.old_maid_card(r, seat));
  }
}

int take_card(StatePacket& sp, int source, int slot) {
  const int card = sp.old_maid_card(slot, source);
  // Until the source is compacted, its hand_size stops at this gap.
  sp.old_maid_card(slot, source) = kNoCard;
  return card;
}

void settle_transfer(StatePacket& sp, int drawer, int source, int card) {
  // The source is compacted first so that the later discard_pairs and hand_size calls see no gap.
  compact_hand(sp, source);
  // The drawer's hand with room for the drawn card: appending and then
  // discarding pairs gives what the fourteen slots can hold.
  std::array<int, kOldMaidSlots + 1> hand{};
  const int n = hand_size(sp, drawer);
  for (int j = 0; j < kOldMaidSlots; ++j) hand[j] = sp.old_maid_card(j, drawer);
  hand[n] = card;
  discard_pairs_in(hand.data(), n + 1);
  int k = 0;
  // Cards that survive are packed to the front in their order, and the remaining slots are
  // emptied.
  for (int j = 0; j <= n; ++j)
    if (hand[j] != kNoCard && k < kOldMaidSlots) sp.old_maid_card(k++, drawer) = hand[j];
  for (; k < kOldMaidSlots; ++k) sp.old_maid_card(k, drawer) = kNoCard;
  discard_pairs(sp);
}

bool hands_valid(const StatePacket& sp) {
  std::array<bool, kDeckSize> seen{};
  for (int s = 0; s < kOldMaidSeats; ++s) {
    bool ended = false;
    for (int j = 0; j < kOldMaidSlots; ++j) {
      const int v = sp.old_maid_card(j, s);
      if (v == kNoCard) {
        ended = true;
        continue;
      }
      // A card after an empty slot fails the check, so every hand must be compact; code 53 is also
      // refused.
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
      if (sp.old_maid_card(j, s) != msg.old_maid_card(j, s)) return false;
  }
  std::array<int, kOldMaidSlots> mine{}, theirs{};
  for (int j = 0; j < kOldMaidSlots; ++j) {
    mine[j] = sp.old_maid_card(j, seat);
    theirs[j] = msg.old_maid_card(j, seat);
  }
  // The sorted arrays include the empty slots, so the equal hand sizes together with equal sorted
  // arrays mean the same cards.
  if (hand_size(sp, seat) != hand_size(msg, seat)) return false;
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  return mine == theirs;
}

}  // namespace tarvik
