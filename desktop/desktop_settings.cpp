#include "desktop/desktop_settings.h"

#include "shared/config/registry_keys.h"
#include "shared/config/registry_values.h"

namespace {

const CRegistryValues kUser(kClientKey, platform::RegRoot::kCurrentUser);
const CRegistryValues kMachine(kClientKey);

struct SwitchDefault {
  const char* name;
  bool on;
};
constexpr SwitchDefault kSwitches[] = {
    {desktop_value::kStartHidden, false},    {desktop_value::kSealthMode, false},
    {desktop_value::kBeepOnNewMsg, true},    {desktop_value::kAlwaysOnTop, false},
    {desktop_value::kGotoTopOnNewMsg, true}, {desktop_value::kCanChangePrefs, true},
    {desktop_value::kViewNoteTime, true},    {desktop_value::kReadBlock, true},
    {client_value::kLogVerbose, false},     {desktop_value::kNotifyOnNewMsg, true}};

const CRegistryValues& KeyOf(const char* name) {
  return std::string_view(name) == client_value::kLogVerbose ? kMachine : kUser;
}

}  // namespace

bool CDesktopSettings::Switch(const char* name) {
  bool on_when_missing = false;
  for (const SwitchDefault& s : kSwitches)
    if (std::string_view(name) == s.name) on_when_missing = s.on;
  int32_t value = KeyOf(name).ReadNumber(name);
  return value == -1 ? on_when_missing : value == 1;
}

void CDesktopSettings::SetSwitch(const char* name, bool on) { KeyOf(name).WriteNumber(name, on ? 1 : 0); }

uint32_t CDesktopSettings::NoteColor() {
  int32_t value = kUser.ReadNumber(desktop_value::kNoteBKColor);
  if (value != -1) return static_cast<uint32_t>(value);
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

bool CDesktopSettings::ReadWindowPos(QuietModePos* pos) { return kUser.ReadRecord(desktop_value::kWindowPos, pos); }

void CDesktopSettings::WriteWindowPos(const QuietModePos& pos) {
  kUser.WriteRecord(desktop_value::kWindowPos, pos.bytes());
}

SrvInfo CDesktopSettings::ServerCtrlInfo() {
  SrvInfo info;
  kMachine.ReadRecord(client_value::kServerCtrlInfo, &info);
  return info;
}

void CDesktopSettings::WriteServerCtrlInfo(const SrvInfo& info) {
  kMachine.WriteRecord(client_value::kServerCtrlInfo, info.bytes());
}

std::string CDesktopSettings::ServerName() { return kMachine.ReadText(client_value::kServerName, client_value::kServerNameSize); }

void CDesktopSettings::SetServerName(const std::string& name) {
  kMachine.WriteText(client_value::kServerName, name);
}

std::string CDesktopSettings::LogFile() { return kMachine.ReadText(client_value::kLogFile, client_value::kLogFileSize); }

bool CDesktopSettings::ServerInstalledHere() {
  return !CRegistryValues(kServiceKey).ReadText(service_value::kGroupSrvStg, service_value::kGroupSrvStgSize).empty();
}
