// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_engine.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "media/frame_target.h"
#include "media/sound_device.h"
#include "media/wave.h"
#include "record/sjis.h"

namespace tarvik {
namespace {

constexpr auto kDisplayRate = std::chrono::nanoseconds(1'000'000'000 / 60);
// "ＭＳ Ｐゴシック" is stood in for by IPA P Gothic, the proportional Gothic at hand.
constexpr const char* kFontFamily = "IPAPGothic";
constexpr std::size_t kTextMaskLimit = 2048;
constexpr std::size_t kMaxPendingOps = 65536;

QImage::Format surface_format(bool full_screen) {
  return full_screen ? QImage::Format_RGB16 : QImage::Format_RGB32;
}

// The stored value of a pixel, as wide as the format's pixel.
std::uint32_t stored_pixel(const QImage& img, int x, int y) {
  if (img.depth() == 16) return reinterpret_cast<const std::uint16_t*>(img.constScanLine(y))[x];
  return reinterpret_cast<const std::uint32_t*>(img.constScanLine(y))[x];
}

// Text colours as 0x00BBGGRR codes give them; white and black are the near
// values 255, 255, 254 and 0, 0, 1.
bool text_colour(int code, QRgb& rgb) {
  switch (code) {
    case kTextWhite: rgb = qRgb(255, 255, 254); return true;
    case kTextRed: rgb = qRgb(255, 0, 0); return true;
    case kTextBlack: rgb = qRgb(0, 0, 1); return true;
    case kTextBlue: rgb = qRgb(0, 0, 255); return true;
    case kTextGreen: rgb = qRgb(0, 255, 0); return true;
    default: return false;
  }
}

// The source offset that destination offset i samples when src_len pixels
// are stretched over dst_len: the pixel under its centre.
inline std::int64_t nearest(std::int64_t i, std::int64_t src_len, std::int64_t dst_len) {
  return ((2 * i + 1) * src_len) / (2 * dst_len);
}

}  // namespace

struct MediaEngine::Sheet {
  QImage image;              // in the back surface's format
  std::uint32_t key = 0;     // stored value of the transparent colour
  bool keyed = false;
};

MediaEngine::MediaEngine() : frame_interval_(kDisplayRate) {}

MediaEngine::~MediaEngine() { release_all(); }

// --- display ---

bool MediaEngine::init_devices(int full_screen, FrameTarget* target) {
  full_screen_ = full_screen != 0;
  target_ = target;
  back_ = full_screen_ ? QImage(kFullWidth, kFullHeight, surface_format(true))
                       : QImage(kPlayWidth, kPlayHeight, surface_format(false));
  if (back_.isNull()) {
    last_result_ = kMediaNoSurface;
    return false;
  }
  back_.fill(Qt::black);
  frame_ops_.clear();
  applied_ = 0;
  forget_shown_frame();
  if (!full_screen_) build_palette();
  last_result_ = kMediaOk;

  sound_ = SoundDevice::open(sound_device_name_);
  if (!sound_ && !warned_no_sound_) {  // once, not at every mode switch
    std::fprintf(stderr, "Tarvik: no sound device could be opened; playing without sound\n");
    warned_no_sound_ = true;
  }
  return true;
}

void MediaEngine::build_palette() {
  for (int i = 0; i < 256; ++i) {
    PaletteEntry& e = palette_[i];
    if (i < 10 || i >= 246) {
      // The system's fixed colours: each entry stands for hardware entry i.
      e = {std::uint8_t(i), 0, 0, kPalExplicit};
    } else if (i < 226) {
      const int c = i - 10;  // a 6 x 6 x 6 colour cube
      e = {std::uint8_t(c / 36), std::uint8_t(c / 6 % 6), std::uint8_t(c % 6),
           std::uint8_t(kPalReserved | kPalNoCollapse)};
    } else {
      e = {0, 0, 0, kPalNoCollapse};
    }
  }
}

QString MediaEngine::asset_path(const char* kind, int id, const char* ext) const {
  return asset_dir_ + QString::fromLatin1(kind) + QString::number(id) + QString::fromLatin1(ext);
}

bool MediaEngine::load_bitmap(int slot, const char* name) {
  if (slot < 0 || slot >= kSlotCount || !name || back_.isNull()) return false;
  QImage loaded;
  // "#NNN" names the embedded bitmap NNN.
  if (name[0] == '#') {
    bool numeric = false;
    const int id = QString::fromLatin1(name + 1).toInt(&numeric);
    if (numeric) loaded.load(asset_path("bitmap", id, ".bmp"), "BMP");
  }
  if (loaded.isNull()) loaded.load(QString::fromLocal8Bit(name));
  if (loaded.isNull()) return false;
  auto sheet = std::make_unique<Sheet>();
  sheet->image = loaded.convertToFormat(back_.format(), Qt::ThresholdDither | Qt::AvoidDither);
  if (sheet->image.isNull()) return false;
  apply_pending();  // calls made before keep the sheet they were made with
  slots_[slot] = std::move(sheet);
  forget_shown_frame();
  return true;
}

int MediaEngine::set_color_key(int slot, std::int32_t colour) {
  const Sheet* found = slot >= 0 && slot < kSlotCount ? slots_[slot].get() : nullptr;
  if (!found || found->image.isNull()) return last_result_ = kMediaNoSurface;
  apply_pending();
  forget_shown_frame();
  Sheet& s = *slots_[slot];
  if (colour == -1) {
    s.key = stored_pixel(s.image, 0, 0);
  } else {
    // Paint the colour into the corner, read how the sheet stores it, and
    // put the corner back.
    const QRgb saved = s.image.pixel(0, 0);
    const auto c = std::uint32_t(colour);
    s.image.setPixel(0, 0, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    s.key = stored_pixel(s.image, 0, 0);
    s.image.setPixel(0, 0, saved);
  }
  s.keyed = true;
  return last_result_ = kMediaOk;
}

const QImage* MediaEngine::sheet(int slot) const {
  if (slot < 0 || slot >= kSlotCount || !slots_[slot]) return nullptr;
  return &slots_[slot]->image;
}

std::uint32_t MediaEngine::color_key(int slot) const {
  if (slot < 0 || slot >= kSlotCount || !slots_[slot]) return 0;
  return slots_[slot]->key;
}

int MediaEngine::draw_sprite(int dx, int dy, int dw, int dh, int slot, int sx, int sy, int sw,
                             int sh, int flags) {
  if (back_.isNull() || slot < 0 || slot >= kSlotCount || !slots_[slot]) return kMediaNoSurface;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return kMediaBadRect;
  if (flags & ~kBlitKeySrc) return kMediaBadFlags;
  record({{dx, dy, dw, dh, slot, sx, sy, sw, sh, flags}, {}});
  return kMediaOk;
}

void MediaEngine::record(DrawOp op) {
  // Drawing that is never presented must not pile up.
  if (frame_ops_.size() >= kMaxPendingOps) {
    apply_pending();
    frame_ops_.clear();
    applied_ = 0;
    forget_shown_frame();
  }
  frame_ops_.push_back(std::move(op));
}

// Drawing calls are kept and applied when the frame is presented (or the
// surface is looked at). A frame made of exactly the calls of the frame on
// show is that frame again: it is neither drawn nor shown a second time, so
// a still screen redrawn at the display rate costs next to nothing.
void MediaEngine::apply(const DrawOp& op) {
  const auto& a = op.args;
  if (!op.text.empty()) {
    QRgb rgb = qRgb(0, 0, 0);  // the surface's own text colour, unless a code sets one
    text_colour(a[3], rgb);
    const TextMask& mask = text_mask(a[2], op.text.c_str());
    if (back_.depth() == 16) {
      const auto ink =
          std::uint16_t((qRed(rgb) >> 3) << 11 | (qGreen(rgb) >> 2) << 5 | qBlue(rgb) >> 3);
      stamp<std::uint16_t>(mask, a[0], a[1], ink);
    } else {
      stamp<std::uint32_t>(mask, a[0], a[1], 0xFF000000u | rgb);
    }
    return;
  }
  const Sheet& s = *slots_[a[4]];
  const bool keyed = (a[9] & kBlitKeySrc) && s.keyed;
  if (back_.depth() == 16)
    blit<std::uint16_t>(a[0], a[1], a[2], a[3], s, a[5], a[6], a[7], a[8], keyed);
  else
    blit<std::uint32_t>(a[0], a[1], a[2], a[3], s, a[5], a[6], a[7], a[8], keyed);
}

void MediaEngine::apply_pending() {
  for (; applied_ < frame_ops_.size(); ++applied_) apply(frame_ops_[applied_]);
}

void MediaEngine::forget_shown_frame() {
  shown_valid_ = false;
  shown_ops_.clear();
}

const QImage& MediaEngine::back_surface() {
  if (!back_.isNull()) apply_pending();
  return back_;
}

template <typename Pixel>
int MediaEngine::blit(int dx, int dy, int dw, int dh, const Sheet& s, int sx, int sy, int sw,
                      int sh, bool keyed) {
  const QImage& src = s.image;
  // The destination rectangle clipped to the back surface (64-bit: the
  // arguments are the caller's and may be anything).
  const std::int64_t x0 = std::max<std::int64_t>(dx, 0);
  const std::int64_t y0 = std::max<std::int64_t>(dy, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(dx) + dw, back_.width());
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(dy) + dh, back_.height());
  if (x0 >= x1 || y0 >= y1) return kMediaOk;

  // For each destination column, its source column, or -1 outside the sheet.
  thread_local std::vector<int> column;
  column.resize(std::size_t(x1 - x0));
  bool whole_row = true;
  for (std::int64_t x = x0; x < x1; ++x) {
    const std::int64_t c = sx + nearest(x - dx, sw, dw);
    const bool inside = c >= 0 && c < src.width();
    column[std::size_t(x - x0)] = inside ? int(c) : -1;
    whole_row = whole_row && inside;
  }
  const bool plain_copy = !keyed && whole_row && sw == dw;
  const auto key = static_cast<Pixel>(s.key);
  const int n = int(x1 - x0);
  std::int64_t last_row = -1;
  const Pixel* last_out = nullptr;

  for (std::int64_t y = y0; y < y1; ++y) {
    const std::int64_t r = sy + nearest(y - dy, sh, dh);
    if (r < 0 || r >= src.height()) continue;
    auto* out = reinterpret_cast<Pixel*>(back_.scanLine(int(y))) + x0;
    if (r == last_row && !keyed && whole_row) {
      // A stretched row the same as the one above: copy that.
      std::memcpy(out, last_out, std::size_t(n) * sizeof(Pixel));
      continue;
    }
    last_row = r;
    last_out = out;
    const auto* in = reinterpret_cast<const Pixel*>(src.constScanLine(int(r)));
    if (plain_copy) {
      std::memcpy(out, in + column[0], std::size_t(n) * sizeof(Pixel));
    } else if (!keyed) {
      for (int i = 0; i < n; ++i)
        if (column[i] >= 0) out[i] = in[column[i]];
    } else {
      for (int i = 0; i < n; ++i) {
        if (column[i] < 0) continue;
        const Pixel p = in[column[i]];
        if (p != key) out[i] = p;
      }
    }
  }
  return kMediaOk;
}

void MediaEngine::draw_text(int x, int y, int height, int color_code, const char* text) {
  if (back_.isNull() || !text || !*text || height <= 0) return;
  record({{x, y, height, color_code, 0, 0, 0, 0, 0, 0}, text});
}

// Sets a text once, aliased, and keeps which pixels it inks: the screens
// draw the same few texts every frame, and a stamp costs a fraction of
// setting the glyphs again. (Setting them straight onto a 16-bit image would
// also meet a fault of Qt's raster engine: aliased glyphs come out squashed
// and twice.)
const MediaEngine::TextMask& MediaEngine::text_mask(int height, const char* text) {
  std::string key = std::to_string(height);
  key += '\0';
  key += text;
  if (auto found = text_masks_.find(key); found != text_masks_.end()) return found->second;
  if (text_masks_.size() >= kTextMaskLimit) text_masks_.clear();

  QFont font(QString::fromLatin1(kFontFamily));
  font.setPixelSize(height);
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics metrics(font);
  const QString utf16 = QString::fromStdString(sjis::to_utf8(text));
  // Room all round for glyphs that reach outside their cell.
  const int margin = height + 2;
  QImage canvas(metrics.horizontalAdvance(utf16) + 2 * margin, height + 2 * margin,
                QImage::Format_RGB32);
  canvas.fill(Qt::black);
  {
    QPainter p(&canvas);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QPoint(margin, margin + metrics.ascent()), utf16);
  }
  QRect box;
  for (int r = 0; r < canvas.height(); ++r) {
    const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(r));
    for (int c = 0; c < canvas.width(); ++c)
      if (row[c] & 0xFFFFFF) box |= QRect(c, r, 1, 1);
  }
  TextMask mask;
  if (!box.isEmpty()) {
    mask.left = box.left() - margin;
    mask.top = box.top() - margin;
    mask.width = box.width();
    mask.height = box.height();
    mask.ink.resize(std::size_t(box.width()) * std::size_t(box.height()));
    for (int r = 0; r < box.height(); ++r) {
      const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(box.top() + r));
      for (int c = 0; c < box.width(); ++c)
        mask.ink[std::size_t(r) * std::size_t(box.width()) + std::size_t(c)] =
            (row[box.left() + c] & 0xFFFFFF) != 0;
    }
  }
  return text_masks_.emplace(std::move(key), std::move(mask)).first->second;
}

template <typename Pixel>
void MediaEngine::stamp(const TextMask& mask, int x, int y, Pixel ink) {
  const std::int64_t left = std::int64_t(x) + mask.left, top = std::int64_t(y) + mask.top;
  const std::int64_t c0 = std::max<std::int64_t>(0, -left);
  const std::int64_t c1 = std::min<std::int64_t>(mask.width, back_.width() - left);
  const std::int64_t r0 = std::max<std::int64_t>(0, -top);
  const std::int64_t r1 = std::min<std::int64_t>(mask.height, back_.height() - top);
  for (std::int64_t r = r0; r < r1; ++r) {
    auto* out = reinterpret_cast<Pixel*>(back_.scanLine(int(top + r))) + left;
    const std::uint8_t* in = mask.ink.data() + r * mask.width;
    for (std::int64_t c = c0; c < c1; ++c)
      if (in[c]) out[c] = ink;
  }
}

void MediaEngine::present(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
  const QRect source = QRect(sx, sy, sw, sh).intersected(back_.rect());
  if (back_.isNull() || !target_ || dw <= 0 || dh <= 0 || source.isEmpty()) {
    // The frame is composed but goes nowhere.
    if (!back_.isNull()) apply_pending();
    frame_ops_.clear();
    applied_ = 0;
    forget_shown_frame();
    last_result_ = back_.isNull() || !target_ ? kMediaNoSurface : kMediaBadRect;
    return;
  }
  const std::array<int, 8> at{dx, dy, dw, dh, sx, sy, sw, sh};
  const bool unchanged = shown_valid_ && at == shown_at_ && frame_ops_ == shown_ops_;
  if (unchanged) {
    // Applying the calls again would change no pixel.
    frame_ops_.clear();
    applied_ = 0;
    pace();
    last_result_ = kMediaOk;
    if (sound_) sound_->pause_if_quiet();
    return;
  }
  apply_pending();
  shown_ops_ = std::move(frame_ops_);
  shown_at_ = at;
  shown_valid_ = true;
  frame_ops_.clear();
  applied_ = 0;

  // The usual case, the whole windowed surface, goes out as it is; the
  // target copies it only when the picture has changed.
  QImage frame;
  const bool as_is = source == back_.rect() && back_.format() == QImage::Format_RGB32 &&
                     dw == sw && dh == sh;
  if (!as_is) {
    frame = back_.copy(source);
    if (frame.format() != QImage::Format_RGB32) frame.convertTo(QImage::Format_RGB32);
    if (frame.width() != dw || frame.height() != dh) frame = frame.scaled(dw, dh);
  }

  pace();
  target_->present_frame(as_is ? back_ : frame, dx, dy);
  last_result_ = kMediaOk;
  if (sound_) sound_->pause_if_quiet();
}

void MediaEngine::pace() {
  // One frame per display refresh: wait for the slot after the last one.
  if (frame_interval_.count() <= 0) return;
  const auto due = last_present_ + frame_interval_;
  if (std::chrono::steady_clock::now() < due) std::this_thread::sleep_until(due);
  last_present_ = std::chrono::steady_clock::now();
}

int MediaEngine::reselect_palette() {
  // Only the windowed set-up has a palette, and a true-colour display
  // realises none: there is nothing to attach again.
  return back_.isNull() ? kMediaNoSurface : kMediaOk;
}

QSize MediaEngine::fit_client_area(QSize outer, QSize client) {
  return {outer.width() - client.width() + kPlayWidth,
          outer.height() - client.height() + kPlayHeight};
}

void MediaEngine::release_all() {
  frame_ops_.clear();
  applied_ = 0;
  forget_shown_frame();
  for (auto& s : slots_) s.reset();
  sound_.reset();
  back_ = QImage();
  target_ = nullptr;
}

// --- sound ---

std::optional<WaveClip> MediaEngine::parse_wave(int resource_id) const {
  QFile file(asset_path("wave", resource_id, ".wav"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  WaveClip clip;
  clip.bytes = file.readAll();
  const auto* b = reinterpret_cast<const std::uint8_t*>(clip.bytes.constData());
  const auto view = tarvik::parse_wave({b, std::size_t(clip.bytes.size())});
  if (!view) return std::nullopt;
  clip.format = view->format;
  clip.data = view->data;
  return clip;
}

int MediaEngine::create_sound_buffer(int resource_id, int n) {
  const auto clip = parse_wave(resource_id);
  if (!clip) {
    wave_failed_ = true;
    return 0;
  }
  if (!sound_) return 1;  // running silent: nothing to fill
  return sound_->load(n, clip->format, clip->data) ? 1 : 0;
}

SoundLoad MediaEngine::load_sounds() {
  wave_failed_ = false;
  for (int n = 0; n < kSoundCount; ++n) {
    if (!create_sound_buffer(101 + n, n)) return wave_failed_ ? SoundLoad::BadWave : SoundLoad::NoBuffer;
  }
  if (sound_) sound_->pause_if_quiet();
  return SoundLoad::Ok;
}

void MediaEngine::play_sound(unsigned n) {
  if (sound_ && n < unsigned(kSoundCount)) sound_->play(int(n));
}

bool MediaEngine::sound_playing(unsigned n) const {
  return sound_ && n < unsigned(kSoundCount) && sound_->playing(int(n));
}

int MediaEngine::sound_starts(unsigned n) const {
  return sound_ && n < unsigned(kSoundCount) ? sound_->starts(int(n)) : 0;
}

int MediaEngine::sound_bytes(unsigned n) const {
  return sound_ && n < unsigned(kSoundCount) ? sound_->bytes(int(n)) : 0;
}

bool MediaEngine::sound_resting() const { return sound_ && sound_->paused(); }

bool MediaEngine::has_sound_device() const { return sound_ != nullptr; }

void MediaEngine::set_asset_dir(const QString& dir) { asset_dir_ = dir; }
void MediaEngine::set_frame_interval(std::chrono::nanoseconds interval) { frame_interval_ = interval; }
void MediaEngine::set_sound_device(const std::string& name) { sound_device_name_ = name; }

}  // namespace tarvik
