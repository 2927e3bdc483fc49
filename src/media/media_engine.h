// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The display and sound engine. Every screen is composed whole on an
// off-screen back surface from sprite sheets and text, then presented at
// once; five short sound effects play by number.
//
// Windowed, the back surface is the 480 x 280 play area in 32-bit colour.
// Full screen it is 640 x 480 in 16-bit 5-6-5 colour, and the sheets are held
// in that format too, so a colour key matches every colour that shares the
// key's 16-bit value.
//
// All calls come from the UI thread. None throws.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "media/wave.h"

namespace tarvik {

class FrameTarget;
class SoundDevice;

// draw_sprite flags: 0 copies opaquely; with kBlitKeySrc, source pixels equal
// to the sheet's colour key are left out.
inline constexpr int kBlitKeySrc = 0x8000;

inline constexpr int kPlayWidth = 480;
inline constexpr int kPlayHeight = 280;
inline constexpr int kFullWidth = 640;
inline constexpr int kFullHeight = 480;
inline constexpr int kSlotCount = 1000;
inline constexpr int kSheetCount = 6;     // slots 0..5, bitmaps 101..106
inline constexpr int kSoundCount = 5;     // sounds 0..4, waves 101..105

// Status of a drawing call.
inline constexpr int kMediaOk = 0;
inline constexpr int kMediaNoSurface = -1;   // empty slot or engine not set up
inline constexpr int kMediaBadRect = -2;     // negative or empty rectangle
inline constexpr int kMediaBadFlags = -3;

// Text colour codes of draw_text.
inline constexpr int kTextWhite = 0;  // 255, 255, 254
inline constexpr int kTextRed = 1;
inline constexpr int kTextBlack = 2;  // 0, 0, 1
inline constexpr int kTextBlue = 3;
inline constexpr int kTextGreen = 4;

// One entry of the windowed palette: red, green, blue, flags.
struct PaletteEntry {
  std::uint8_t red, green, blue, flags;
};
inline constexpr std::uint8_t kPalReserved = 1;
inline constexpr std::uint8_t kPalExplicit = 2;
inline constexpr std::uint8_t kPalNoCollapse = 4;

// What load_sounds found wrong, so the caller can tell the player.
enum class SoundLoad { Ok, BadWave, NoBuffer };

// A sound effect as read from its WAVE resource.
struct WaveClip {
  QByteArray bytes;                    // the whole resource
  WaveFormat format;
  std::span<const std::uint8_t> data;  // the samples, inside bytes
};

class MediaEngine {
 public:
  MediaEngine();
  ~MediaEngine();
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // --- display ---

  // Makes the back surface for the mode (0 windowed, else full screen),
  // binds the frame target and opens the sound device. A machine without a
  // sound device gets one warning on stderr and runs silent. False when the
  // back surface cannot be made.
  bool init_devices(int full_screen, FrameTarget* target);
  // Loads a sprite sheet: "#NNN" is the embedded bitmap NNN, else a file of
  // exactly that name in the current directory. False when neither exists.
  bool load_bitmap(int slot, const char* name);
  // Sets the sheet's colour key: colour 0x00BBGGRR as the sheet stores it,
  // or -1 for the stored value of its top-left pixel.
  int set_color_key(int slot, std::int32_t colour);
  // Stretches source rectangle (sx, sy, sw, sh) of the slot's sheet onto
  // (dx, dy, dw, dh) of the back surface, nearest pixel. Parts outside the
  // sheet or the surface are clipped off.
  int draw_sprite(int dx, int dy, int dw, int dh, int slot, int sx, int sy, int sw, int sh,
                  int flags);
  // CP932 text with the top-left of its first cell at (x, y), in a font of
  // the given cell height. An unknown colour code sets no colour: the text
  // comes out in the surface's own text colour, black.
  void draw_text(int x, int y, int height, int color_code, const char* sjis);
  // Copies (sx, sy, sw, sh) of the back surface to (dx, dy, dw, dh) of the
  // frame target, once the next display-rate slot has come.
  void present(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh);
  // Attaches the palette to the display again; displays without a palette
  // have nothing to do.
  int reselect_palette();
  // The outer size that gives the window a 480 x 280 client area.
  static QSize fit_client_area(QSize outer, QSize client);
  // Releases the sheets, the sounds and the surfaces. Safe to repeat.
  void release_all();

  // --- sound ---

  // Reads WAVE resource id (waves 101..105 are the five effects).
  std::optional<WaveClip> parse_wave(int resource_id) const;
  // Fills sound buffer n from WAVE resource id. 1 on success, 0 on failure.
  int create_sound_buffer(int resource_id, int n);
  // Loads waves 101..105 into sounds 0..4, stopping at the first failure.
  SoundLoad load_sounds();
  // Starts sound n once; one still playing goes on and is not restarted.
  void play_sound(unsigned n);
  bool sound_playing(unsigned n) const;
  // True while the sound output rests because nothing plays; each present
  // lets it rest again once the last effect has ended.
  bool sound_resting() const;
  // How often sound n was started since it was loaded.
  int sound_starts(unsigned n) const;

  // --- settings and inspection ---

  // Where "#NNN" and WAVE NNN are found: "<dir>bitmapNNN.bmp",
  // "<dir>waveNNN.wav". ":/assets/" unless changed.
  void set_asset_dir(const QString& dir);
  // Time between presented frames; zero presents at once.
  void set_frame_interval(std::chrono::nanoseconds interval);
  // The sound device to open; empty for the default one. Takes effect at
  // the next init_devices.
  void set_sound_device(const std::string& name);

  bool is_full_screen() const { return full_screen_; }
  bool has_sound_device() const;
  // The back surface with every drawing call so far applied to it.
  const QImage& back_surface();
  const QImage* sheet(int slot) const;
  std::uint32_t color_key(int slot) const;
  const std::array<PaletteEntry, 256>& palette() const { return palette_; }
  int last_result() const { return last_result_; }
  int sound_bytes(unsigned n) const;  // sample bytes loaded into sound n

  // A drawing call as made. Every call writes pixels that depend only on
  // its arguments and the sheets, never on what lies below, so the same
  // calls in the same order give the same frame whatever was there before.
  struct DrawOp {
    std::array<int, 10> args;  // a sprite's ten; a text's x, y, height, colour code
    std::string text;          // empty for a sprite
    bool operator==(const DrawOp&) const = default;
  };
  // The drawing calls made since the last present, in order.
  const std::vector<DrawOp>& frame_calls() const { return frame_ops_; }

 private:
  struct Sheet;
  template <typename Pixel>
  int blit(int dx, int dy, int dw, int dh, const Sheet& sheet, int sx, int sy, int sw, int sh,
           bool keyed);
  void build_palette();
  QString asset_path(const char* kind, int id, const char* ext) const;

  int last_result_ = kMediaOk;
  bool full_screen_ = false;
  FrameTarget* target_ = nullptr;
  QImage back_;
  std::array<PaletteEntry, 256> palette_{};
  std::array<std::unique_ptr<Sheet>, kSlotCount> slots_;
  std::unique_ptr<SoundDevice> sound_;
  std::string sound_device_name_;
  QString asset_dir_ = QStringLiteral(":/assets/");
  std::chrono::nanoseconds frame_interval_;
  std::chrono::steady_clock::time_point last_present_{};
  bool wave_failed_ = false;
  bool warned_no_sound_ = false;
  void record(DrawOp op);
  void apply(const DrawOp& op);
  void apply_pending();
  void forget_shown_frame();
  void pace();

  // Which pixels a text inks, relative to its cell's top-left corner.
  struct TextMask {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> ink;  // width x height, 1 where inked
  };
  const TextMask& text_mask(int height, const char* text);
  template <typename Pixel>
  void stamp(const TextMask& mask, int x, int y, Pixel ink);
  std::unordered_map<std::string, TextMask> text_masks_;  // by height and text

  std::vector<DrawOp> frame_ops_;   // the calls since the last present
  std::size_t applied_ = 0;         // how many of them are on the surface
  std::vector<DrawOp> shown_ops_;   // the calls that made the frame on show
  std::array<int, 8> shown_at_{};   // and where it was presented
  bool shown_valid_ = false;
};

}  // namespace tarvik
