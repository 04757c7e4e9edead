/*
 * Reads and writes the desktop's per-user settings through a single CRegistryValues on the client
 * key under the current user. Switches fall back to defaults from kSwitches when missing. The
 * colour is stored the first time it is read. Fixed records go through ReadRecord and WriteRecord.
 * ServerInstalledHere alone reads the service's key.
 */
#include "desktop/desktop_settings.h"

#include "shared/config/registry_keys.h"
#include "shared/config/registry_values.h"

namespace {

// Shared by every method, which keeps all these values under the current user and never under the
// machine root.
const CRegistryValues kUser(kClientKey, platform::RegRoot::kCurrentUser);

struct SwitchDefault {
  const char* name;
  bool on;
};
// A name not in this table defaults to off.
constexpr SwitchDefault kSwitches[] = {
    {desktop_value::kStartHidden, false},    {desktop_value::kSealthMode, false},
    {desktop_value::kBeepOnNewMsg, true},    {desktop_value::kAlwaysOnTop, false},
    {desktop_value::kGotoTopOnNewMsg, true}, {desktop_value::kCanChangePrefs, true},
    {desktop_value::kViewNoteTime, true},    {desktop_value::kReadBlock, true},
    {desktop_value::kNotifyOnNewMsg, true}};

}  // namespace

bool CDesktopSettings::Switch(const char* name) {
  bool on_when_missing = false;
  for (const SwitchDefault& s : kSwitches)
    if (std::string_view(name) == s.name) on_when_missing = s.on;
  int32_t value = kUser.ReadNumber(name);
  // -1 stands for missing here: StartHidden stored as 2 reads off, and BeepOnNewMsg when missing
  // reads on.
  return value == -1 ? on_when_missing : value == 1;
}

void CDesktopSettings::SetSwitch(const char* name, bool on) { kUser.WriteNumber(name, on ? 1 : 0); }

uint32_t CDesktopSettings::NoteColor() {
  int32_t value = kUser.ReadNumber(desktop_value::kNoteBKColor);
  if (value != -1) return static_cast<uint32_t>(value);
  // Writing the default on first read means later reads find a stored value.
  SetNoteColor(kDefaultNoteColor);
  return kDefaultNoteColor;
}

void CDesktopSettings::SetNoteColor(uint32_t color) { kUser.WriteNumber(desktop_value::kNoteBKColor, color); }

bool CDesktopSettings::ReadFontInfo(FontInfo* font) { return kUser.ReadRecord(desktop_value::kFontInfo, font); }

void CDesktopSettings::WriteFontInfo(const FontInfo& font) {
  kUser.WriteRecord(desktop_value::kFontInfo, font.bytes());
}

bool CDesktopSettings::ReadQuietModePos(QuietModePos* pos) {
  return kUser.ReadRecord(desktop_value::kQuietModePos, pos);
}

void CDesktopSettings::WriteQuietModePos(const QuietModePos& pos) {
  kUser.WriteRecord(desktop_value::kQuietModePos, pos.bytes());
}

// The normal window's position uses the same 16-byte record as stealth mode's, under a different
// value name.
bool CDesktopSettings::ReadWindowPos(QuietModePos* pos) { return kUser.ReadRecord(desktop_value::kWindowPos, pos); }

void CDesktopSettings::WriteWindowPos(const QuietModePos& pos) {
  kUser.WriteRecord(desktop_value::kWindowPos, pos.bytes());
}

bool CDesktopSettings::ServerInstalledHere() {
  // Any non-empty text counts as installed; the test stores it under the local machine root.
  return !CRegistryValues(kServiceKey).ReadText(service_value::kGroupSrvStg, service_value::kGroupSrvStgSize).empty();
}
