// A note as the engine hands it to client programs (656 bytes).
#pragma once

#include "platform/fixed_record.h"

// Holds the same fields as NoteDatagram's body, in another order and starting at offset 0;
// NoteDatagram::Received fills one from a datagram.
class NoteRecord : public platform::FixedRecord<656> {
 public:
  // Fields follow each other without gaps: 12 + 501 = 513, 513 + 51 = 564, 564 + 51 = 615, and 615
  // + 41 = 656, the record's end.
  static constexpr size_t kTime = 0, kFlags = 4, kArchiveId = 8, kText = 12, kTextSize = 501, kGroup = 513,
                          kGroupSize = 51, kUser = 564, kUserSize = 51, kMachine = 615, kMachineSize = 41;
  // Set by the engine in every note it receives.
  static constexpr uint32_t kReceived = 2;

  uint32_t time() const { return U32(kTime); }
  uint32_t flags() const { return U32(kFlags); }
  int32_t archive_id() const { return I32(kArchiveId); }
  std::string text() const { return Text(kText, kTextSize); }
  std::string group() const { return Text(kGroup, kGroupSize); }
  std::string user() const { return Text(kUser, kUserSize); }
  std::string machine() const { return Text(kMachine, kMachineSize); }

  void set_time(uint32_t v) { SetU32(kTime, v); }
  void set_flags(uint32_t v) { SetU32(kFlags, v); }
  // The signed identifier is stored as the same 32 bits through an unsigned cast.
  void set_archive_id(int32_t v) { SetU32(kArchiveId, static_cast<uint32_t>(v)); }
  void set_text(std::string_view v) { SetText(kText, kTextSize, v); }
  void set_group(std::string_view v) { SetText(kGroup, kGroupSize, v); }
  void set_user(std::string_view v) { SetText(kUser, kUserSize, v); }
  void set_machine(std::string_view v) { SetText(kMachine, kMachineSize, v); }
};
