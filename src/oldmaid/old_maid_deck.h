// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cards of an Old Maid table and what can be done to the four hands in
// the record: counting, compacting, discarding pairs, dealing, rotating and
// shuffling one hand, and the data steps of moving one card between hands.
// Pure functions over the record's Old Maid section; the table flow decides
// who calls them and what is sent.
#include <cstdint>

#include "record/random.h"
#include "record/state_packet.h"

namespace tarvik {

// Card codes: 0..51 a playing card (rank = code % 13, 0 ace .. 12 king;
// suit = code / 13, 0 clubs, 1 diamonds, 2 hearts, 3 spades), 52 the joker,
// 54 an empty slot. The cards of a hand fill slots 0..n-1 without gaps.
inline constexpr int kJoker = 52;
inline constexpr int kNoCard = 54;
inline constexpr int kDeckSize = 53;

constexpr bool is_seat(int s) { return s >= 0 && s < kOldMaidSeats; }
constexpr int rank_of(int code) { return code % 13; }
constexpr int suit_of(int code) { return code / 13; }

// The count of a hand: the first empty slot, or 14 when none is.
int hand_size(const StatePacket& sp, int seat);
// Closes the gaps of a hand, keeping the cards' order.
void compact_hand(StatePacket& sp, int seat);
// Discards the pairs of every hand (two or four of a rank go; of three, the
// one in the highest slot stays; the joker never pairs), then compacts it.
void discard_pairs(StatePacket& sp);

// The cards of all four hands together.
int total_cards(const StatePacket& sp);
// The game is over when one card (the joker) or none is left.
bool game_finished(const StatePacket& sp);

// One attempt at a deal: old_maid_dealt 1, the deck laid out and shuffled, the
// joker placed, pairs discarded. True when every hand kept at least 3 cards.
bool deal_once(StatePacket& sp, Random& rng);
// Deals until every hand holds at least 3 cards; returns the attempts made.
int deal(StatePacket& sp, Random& rng);

// Rotates a hand by one card: direction 1 to the left (slot 0 goes last),
// 0 to the right (the last card comes first).
void rotate_hand(StatePacket& sp, int seat, int direction);
// Shuffles a hand in place.
void shuffle_hand(StatePacket& sp, int seat, Random& rng);

// The card in slot of source, taken out (the slot becomes empty; the hand
// keeps its gap until settle_transfer).
int take_card(StatePacket& sp, int source, int slot);
// Ends a transfer: compacts the source, gives the card to the drawer as its
// last card and discards pairs. A drawer holding 14 cards holds every rank,
// so the card pairs and never needs a fifteenth slot.
void settle_transfer(StatePacket& sp, int drawer, int source, int card);

// Hands as a message may carry them: every code a card, the joker or empty,
// no card twice, every hand compact.
bool hands_valid(const StatePacket& sp);
// True when the hands of msg equal those of sp except that the hand of seat
// holds the same cards in another order (or the same order).
bool only_reorders(const StatePacket& sp, const StatePacket& msg, int seat);

}  // namespace tarvik
