// SPDX-License-Identifier: GPL-3.0-or-later
#include "palette_quantiser.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "drawing.h"

namespace assetgen {
namespace {

// One distinct opaque colour from the histogram and the number of pixels that have it.
struct Entry {
  QRgb colour;
  long count;
};

// Channel 0 is red, 1 is green, and any other value is blue.
int channel(QRgb c, int ch) { return ch == 0 ? qRed(c) : ch == 1 ? qGreen(c) : qBlue(c); }

// A group of colours that median cut may split further; its palette entry is the count-weighted
// mean of its colours.
struct Box {
  std::vector<Entry> entries;

  // Widest channel and its range, weighted by how many pixels the box holds.
  std::pair<int, long> widest() const {
    int best = 0;
    int best_range = -1;
    for (int ch = 0; ch < 3; ++ch) {
      int lo = 255, hi = 0;
      for (const Entry& e : entries) {
        lo = std::min(lo, channel(e.colour, ch));
        hi = std::max(hi, channel(e.colour, ch));
      }
      // Strict comparison, so a tie goes to the lower channel: red, then green.
      if (hi - lo > best_range) {
        best_range = hi - lo;
        best = ch;
      }
    }
    long pixels = 0;
    for (const Entry& e : entries) pixels += e.count;
    // Sqrt-like damping of the pixel weight keeps small, sharp details alive.
    long weight = 1;
    while (weight * weight < pixels) ++weight;
    // The weight is the ceiling of the square root of the pixel count, for example 4 for 10 pixels
    // (9 < 10 <= 16), so a range of 50 over 10 pixels scores 200.
    return {best, static_cast<long>(best_range) * weight};
  }

  // Rounds each channel half up; boxes are never empty, so n is never zero.
  QRgb mean() const {
    double r = 0, g = 0, b = 0, n = 0;
    for (const Entry& e : entries) {
      r += qRed(e.colour) * double(e.count);
      g += qGreen(e.colour) * double(e.count);
      b += qBlue(e.colour) * double(e.count);
      n += double(e.count);
    }
    return qRgb(int(r / n + 0.5), int(g / n + 0.5), int(b / n + 0.5));
  }
};

// Splits the highest-scoring box until there are `colours` boxes, or no box holds two colours, and
// returns one mean per box.
std::vector<QRgb> median_cut(std::vector<Entry> entries, int colours) {
  std::vector<Box> boxes{Box{std::move(entries)}};
  while (static_cast<int>(boxes.size()) < colours) {
    int pick = -1;
    long best = 0;
    int pick_channel = 0;
    for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
      // A box of one colour can't be split. Distinct colours differ in some channel, so any box of
      // two or more colours scores above zero.
      if (boxes[i].entries.size() < 2) continue;
      auto [ch, score] = boxes[i].widest();
      if (score > best) {
        best = score;
        pick = i;
        pick_channel = ch;
      }
    }
    if (pick < 0) break;
    std::vector<Entry>& e = boxes[pick].entries;
    // Ties on the channel are ordered by the whole colour value, so the split does not depend on
    // the input order.
    std::stable_sort(e.begin(), e.end(), [pick_channel](const Entry& a, const Entry& b) {
      const int ca = channel(a.colour, pick_channel), cb = channel(b.colour, pick_channel);
      return ca != cb ? ca < cb : a.colour < b.colour;
    });
    long total = 0;
    for (const Entry& x : e) total += x.count;
    long run = 0;
    std::size_t cut = 1;
    // Cuts where the running count first reaches half the total. With counts 5, 1, 4 the run
    // reaches 5 of 10 at once, giving {5} and {1, 4}. The loop stops one short of the end, so
    // neither half is empty.
    for (std::size_t i = 0; i + 1 < e.size(); ++i) {
      run += e[i].count;
      cut = i + 1;
      if (run * 2 >= total) break;
    }
    Box upper{std::vector<Entry>(e.begin() + static_cast<long>(cut), e.end())};
    e.resize(cut);
    boxes.push_back(std::move(upper));
  }
  std::vector<QRgb> palette;
  for (const Box& b : boxes) palette.push_back(b.mean());
  return palette;
}

// Compares red and blue at 5 bits and green at 6 bits, as 5-6-5 pixels keep them.
bool same_at_16_bits(QRgb a, QRgb b) {
  return qRed(a) >> 3 == qRed(b) >> 3 && qGreen(a) >> 2 == qGreen(b) >> 2 && qBlue(a) >> 3 == qBlue(b) >> 3;
}

}  // namespace

IndexedImage quantise(const QImage& source, int bits, const std::vector<QRgb>& exact) {
  if (bits != 4 && bits != 8) throw std::invalid_argument("quantise: 4 or 8 bits");
  // Sheets are opaque; any alpha left is dropped below.
  const QImage picture = unpremultiplied(source);
  // Alpha is forced to opaque, so the key compares equal to the opaque pixels below.
  const QRgb key = picture.pixel(0, 0) | 0xFF000000u;
  // The number of entries after index 0: 15 or 255.
  const int room = (1 << bits) - 1;

  std::map<QRgb, long> histogram;
  for (int y = 0; y < picture.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb c = line[x] | 0xFF000000u;
      if (c != key) ++histogram[c];
    }
  }

  std::vector<QRgb> rest;
  // If the distinct colours fit, every one keeps an exact entry and no median cut runs.
  if (static_cast<int>(histogram.size()) <= room) {
    for (const auto& [c, n] : histogram) rest.push_back(c);
  } else {
    std::vector<Entry> entries;
    for (const auto& [c, n] : histogram) {
      const bool keep = std::find_if(exact.begin(), exact.end(), [c](QRgb e) {
                          return (e | 0xFF000000u) == c;
                        }) != exact.end();
      if (keep) rest.push_back(c);
      else entries.push_back({c, n});
    }
    // Only exact colours that occur in the picture take an entry.
    if (static_cast<int>(rest.size()) > room) throw std::invalid_argument("quantise: too many exact colours");
    const int left = room - static_cast<int>(rest.size());
    // When left is 0, the other colours get no entries and map to their nearest exact colour.
    if (static_cast<int>(entries.size()) <= left) {
      for (const Entry& e : entries) rest.push_back(e.colour);
    } else if (left > 0) {
      const std::vector<QRgb> reduced = median_cut(std::move(entries), left);
      rest.insert(rest.end(), reduced.begin(), reduced.end());
    }
  }
  // No other entry may equal the key, not even after the 16-bit (5-6-5)
  // conversion of the full-screen mode, or its pixels would turn transparent.
  for (QRgb& c : rest) {
    while (same_at_16_bits(c, key)) c = qRgb(qRed(c), qGreen(key) >= 128 ? qGreen(c) - 4 : qGreen(c) + 4, qBlue(c));
  }

  IndexedImage out;
  out.width = picture.width();
  out.height = picture.height();
  out.bits = bits;
  out.palette.push_back(key);
  out.palette.insert(out.palette.end(), rest.begin(), rest.end());
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);

  // Each distinct colour maps to the entry at least weighted distance (3:4:2 for red, green,
  // blue). The search starts at 1, so no colour maps to the key. On ties the lower index wins.
  std::map<QRgb, std::uint8_t> nearest;
  for (const auto& [c, n] : histogram) {
    int best = 1;
    long best_d = -1;
    for (int i = 1; i < static_cast<int>(out.palette.size()); ++i) {
      const long dr = qRed(c) - qRed(out.palette[i]);
      const long dg = qGreen(c) - qGreen(out.palette[i]);
      const long db = qBlue(c) - qBlue(out.palette[i]);
      const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
      if (best_d < 0 || d < best_d) {
        best_d = d;
        best = i;
      }
    }
    nearest[c] = static_cast<std::uint8_t>(best);
  }
  for (int y = 0; y < out.height; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < out.width; ++x) {
      const QRgb c = line[x] | 0xFF000000u;
      // Only pixels exactly equal to the key get index 0.
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = c == key ? 0 : nearest.at(c);
    }
  }
  return out;
}

}  // namespace assetgen
