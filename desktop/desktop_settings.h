// The desktop's settings: the user's own under HKEY_CURRENT_USER, and whether
// Quillet Service is installed on this machine. With the machine's Client
// key (shared/config/client_settings.h), this is the only code of the
// desktop that touches the registry.
//
// A switch is on when it holds 1, off for any other stored value, and takes
// its default when missing; the desktop writes switches as 0 or 1. A key
// that cannot be opened makes its values count as missing; a failed write is
// ignored.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fixed_record.h"

// The user's own values, under HKEY_CURRENT_USER.
namespace desktop_value {
constexpr char kFontInfo[] = "FontInfo";
constexpr char kQuietModePos[] = "QuietModePos";
constexpr char kStartHidden[] = "StartHidden";
constexpr char kSealthMode[] = "SealthMode";
constexpr char kBeepOnNewMsg[] = "BeepOnNewMsg";
constexpr char kAlwaysOnTop[] = "AlwaysOnTop";
constexpr char kGotoTopOnNewMsg[] = "GotoTopOnNewMsg";
constexpr char kCanChangePrefs[] = "CanChangePrefs";
constexpr char kViewNoteTime[] = "ViewNoteTime";
constexpr char kReadBlock[] = "ReadBlock";
constexpr char kNoteBKColor[] = "NoteBKColor";
constexpr char kNotifyOnNewMsg[] = "NotifyOnNewMsg";
constexpr char kWindowPos[] = "WindowPos";
}  // namespace desktop_value

// The note font as a Windows logical-font description (60 bytes).
class FontInfo : public platform::FixedRecord<60> {
 public:
  static constexpr size_t kHeight = 0, kWidth = 4, kWeight = 16, kItalic = 20, kUnderline = 21, kStrikeOut = 22,
                          kCharSet = 23, kPitchAndFamily = 27, kFaceName = 28, kFaceNameSize = 32;
  int32_t height() const { return I32(kHeight); }
  int32_t weight() const { return I32(kWeight); }
  bool italic() const { return bytes_[kItalic] != 0; }
  bool underline() const { return bytes_[kUnderline] != 0; }
  bool strike_out() const { return bytes_[kStrikeOut] != 0; }
  std::string face_name() const { return Text(kFaceName, kFaceNameSize); }
  void set_height(int32_t v) { SetU32(kHeight, static_cast<uint32_t>(v)); }
  void set_weight(int32_t v) { SetU32(kWeight, static_cast<uint32_t>(v)); }
  void set_italic(bool v) { bytes_[kItalic] = v; }
  void set_underline(bool v) { bytes_[kUnderline] = v; }
  void set_strike_out(bool v) { bytes_[kStrikeOut] = v; }
  void set_char_set(uint8_t v) { bytes_[kCharSet] = v; }
  void set_pitch_and_family(uint8_t v) { bytes_[kPitchAndFamily] = v; }
  void set_face_name(std::string_view v) { SetText(kFaceName, kFaceNameSize, v); }
};

// A frame's rectangle in screen pixels: stealth mode's (QuietModePos), and
// the normal window's (WindowPos).
class QuietModePos : public platform::FixedRecord<16> {
 public:
  int32_t left() const { return I32(0); }
  int32_t top() const { return I32(4); }
  int32_t right() const { return I32(8); }
  int32_t bottom() const { return I32(12); }
  void set(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    SetU32(0, static_cast<uint32_t>(left));
    SetU32(4, static_cast<uint32_t>(top));
    SetU32(8, static_cast<uint32_t>(right));
    SetU32(12, static_cast<uint32_t>(bottom));
  }
};

class CDesktopSettings {
 public:
  // The light yellow of a fresh account.
  static constexpr uint32_t kDefaultNoteColor = 0x0080FFFF;

  // The per-user switches; names from desktop_value.
  static bool Switch(const char* name);
  static void SetSwitch(const char* name, bool on);

  // Red in the low byte, then green, then blue. A missing value is stored.
  static uint32_t NoteColor();
  static void SetNoteColor(uint32_t color);

  // False when the value is missing (or longer than its record).
  static bool ReadFontInfo(FontInfo* font);
  static void WriteFontInfo(const FontInfo& font);
  static bool ReadQuietModePos(QuietModePos* pos);
  static void WriteQuietModePos(const QuietModePos& pos);
  static bool ReadWindowPos(QuietModePos* pos);
  static void WriteWindowPos(const QuietModePos& pos);

  // GroupSrvStg of the service's key is set exactly when the service is
  // installed on this machine.
  static bool ServerInstalledHere();
};
