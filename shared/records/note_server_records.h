// The records that cross INoteServer, in their exact byte layouts.
#pragma once

#include "platform/fixed_record.h"

// Identifies the calling user (216 bytes).
class ClientMachine : public platform::FixedRecord<216> {
 public:
  // The texts lie back to back up to byte 194 (41, 92, 152, 173, then 173 + 21). Bytes 194-195 are
  // unused before the 32-bit address at 196, and bytes 202-203 are unused after the 16-bit port.
  // So every later 32-bit field starts on a multiple of four, and the last ends at 216.
  static constexpr size_t kMachine = 0, kMachineSize = 41, kUser = 41, kUserSize = 51, kPassword = 92,
                          kPasswordSize = 60, kQuilletVers = 152, kQuillcoreVers = 173, kVersSize = 21,
                          kIPAddr = 196, kUdpPort = 200, kMachType = 204, kFirstLogin = 208, kAdminPriv = 212;

  std::string szMachineName() const { return Text(kMachine, kMachineSize); }
  std::string szUserName() const { return Text(kUser, kUserSize); }
  std::string szPassword() const { return Text(kPassword, kPasswordSize); }
  std::string szQuilletVers() const { return Text(kQuilletVers, kVersSize); }
  std::string szQuillcoreVers() const { return Text(kQuillcoreVers, kVersSize); }
  // The address is kept as a 32-bit number, unlike SrvInfo, which holds its address as text.
  uint32_t dwMachIPAddr() const { return U32(kIPAddr); }
  uint16_t wClientUDPPort() const { return U16(kUdpPort); }
  uint32_t dwMachType() const { return U32(kMachType); }
  uint32_t bFistLogin() const { return U32(kFirstLogin); }
  uint32_t AdminPriv() const { return U32(kAdminPriv); }

  void set_szMachineName(std::string_view v) { SetText(kMachine, kMachineSize, v); }
  void set_szUserName(std::string_view v) { SetText(kUser, kUserSize, v); }
  void set_szPassword(std::string_view v) { SetText(kPassword, kPasswordSize, v); }
  void set_szQuilletVers(std::string_view v) { SetText(kQuilletVers, kVersSize, v); }
  void set_szQuillcoreVers(std::string_view v) { SetText(kQuillcoreVers, kVersSize, v); }
  void set_dwMachIPAddr(uint32_t v) { SetU32(kIPAddr, v); }
  void set_wClientUDPPort(uint16_t v) { SetU16(kUdpPort, v); }
  void set_dwMachType(uint32_t v) { SetU32(kMachType, v); }
  void set_bFistLogin(uint32_t v) { SetU32(kFirstLogin, v); }
  void set_AdminPriv(uint32_t v) { SetU32(kAdminPriv, v); }
};

// A group's name (56 bytes).
class TeamquillName : public platform::FixedRecord<56> {
 public:
  // The name takes bytes 0 to 50; no accessor of this class uses kDummy at 52 or any of bytes 51
  // to 55.
  static constexpr size_t kName = 0, kNameSize = 51, kDummy = 52;
  std::string szNoteGroupName() const { return Text(kName, kNameSize); }
  void set_szNoteGroupName(std::string_view v) { SetText(kName, kNameSize, v); }
};

// The server preferences an administrator reads and sets (60 bytes).
class GrpServerPrefs : public platform::FixedRecord<60> {
 public:
  // The 26-byte multicast text ends at byte 25 and bytes 26-27 are unused; then eight 32-bit
  // values follow four apart from 28 to 56, the last ending at byte 60.
  static constexpr size_t kMCastAddr = 0, kMCastAddrSize = 26, kAutoAdd = 28, kMaxNoteArch = 32,
                          kCanChangePrefs = 36, kBeepOnNew = 40, kStartQuietMode = 44, kOnTopNewNote = 48,
                          kAlwaysOnTop = 52, kCanViewAllGroups = 56;

  // This field has the same 26-byte width as the multicast fields of SrvInfo and
  // ServerInfoDatagram.
  std::string szMCastAddr() const { return Text(kMCastAddr, kMCastAddrSize); }
  uint32_t bAutoAdd() const { return U32(kAutoAdd); }
  // Any 32-bit value is stored and returned as is; this record applies no limit such as
  // kMaxArchivedNotes.
  uint32_t dwMaxNoteArch() const { return U32(kMaxNoteArch); }
  uint32_t bUDef_CanChangePrefs() const { return U32(kCanChangePrefs); }
  uint32_t bUDef_BeepOnNew() const { return U32(kBeepOnNew); }
  uint32_t bUDef_StartQuietMode() const { return U32(kStartQuietMode); }
  uint32_t bUDef_OnTopNewNote() const { return U32(kOnTopNewNote); }
  uint32_t bUDef_AlwaysOnTop() const { return U32(kAlwaysOnTop); }
  uint32_t bUDef_CanViewAllGroups() const { return U32(kCanViewAllGroups); }

  void set_szMCastAddr(std::string_view v) { SetText(kMCastAddr, kMCastAddrSize, v); }
  void set_bAutoAdd(uint32_t v) { SetU32(kAutoAdd, v); }
  void set_dwMaxNoteArch(uint32_t v) { SetU32(kMaxNoteArch, v); }
  void set_bUDef_CanChangePrefs(uint32_t v) { SetU32(kCanChangePrefs, v); }
  void set_bUDef_BeepOnNew(uint32_t v) { SetU32(kBeepOnNew, v); }
  void set_bUDef_StartQuietMode(uint32_t v) { SetU32(kStartQuietMode, v); }
  void set_bUDef_OnTopNewNote(uint32_t v) { SetU32(kOnTopNewNote, v); }
  void set_bUDef_AlwaysOnTop(uint32_t v) { SetU32(kAlwaysOnTop, v); }
  void set_bUDef_CanViewAllGroups(uint32_t v) { SetU32(kCanViewAllGroups, v); }
};

// What clients learn of the server's network (108 bytes).
class SrvInfo : public platform::FixedRecord<108> {
 public:
  // Three texts run 0-40, 41-66 and 67-92. Byte 93 is unused, so the four 16-bit values start at
  // 94. Bytes 102-103 are unused before the 32-bit time at 104, which ends the 108 bytes.
  static constexpr size_t kMachName = 0, kMachNameSize = 41, kIPAddr = 41, kIPAddrSize = 26, kMCastAddr = 67,
                          kMCastAddrSize = 26, kUdpPort = 94, kConPort = 96, kMCastPort = 98, kHops = 100,
                          kLastUpdated = 104;

  std::string szSrvMachName() const { return Text(kMachName, kMachNameSize); }
  // The server address is held as text of up to 26 bytes, the same width as ServerInfoDatagram's
  // address.
  std::string szSrvIPAddr() const { return Text(kIPAddr, kIPAddrSize); }
  std::string szMCastAddr() const { return Text(kMCastAddr, kMCastAddrSize); }
  uint16_t SrvUdpPort() const { return U16(kUdpPort); }
  uint16_t SrvConPort() const { return U16(kConPort); }
  uint16_t SrvMCastPort() const { return U16(kMCastPort); }
  uint16_t MCastHops() const { return U16(kHops); }
  // Read as signed, while set_lLastUpdated stores the same 32 bits through an unsigned cast.
  int32_t lLastUpdated() const { return I32(kLastUpdated); }

  void set_szSrvMachName(std::string_view v) { SetText(kMachName, kMachNameSize, v); }
  void set_szSrvIPAddr(std::string_view v) { SetText(kIPAddr, kIPAddrSize, v); }
  void set_szMCastAddr(std::string_view v) { SetText(kMCastAddr, kMCastAddrSize, v); }
  void set_SrvUdpPort(uint16_t v) { SetU16(kUdpPort, v); }
  void set_SrvConPort(uint16_t v) { SetU16(kConPort, v); }
  void set_SrvMCastPort(uint16_t v) { SetU16(kMCastPort, v); }
  void set_MCastHops(uint16_t v) { SetU16(kHops, v); }
  void set_lLastUpdated(int32_t v) { SetU32(kLastUpdated, static_cast<uint32_t>(v)); }
};
