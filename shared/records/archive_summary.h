// One line of an archive list (204 bytes): when, which note, from whom, and
// the start of its text.
#pragma once

#include "platform/fixed_record.h"

class ArchiveSummary : public platform::FixedRecord<204> {
 public:
  static constexpr size_t kTime = 0, kId = 4, kSender = 8, kSenderSize = 95, kText = 103, kTextSize = 101;

  int32_t time() const { return I32(kTime); }
  int32_t id() const { return I32(kId); }
  std::string sender() const { return Text(kSender, kSenderSize); }
  std::string text() const { return Text(kText, kTextSize); }

  void set_time(int32_t v) { SetU32(kTime, static_cast<uint32_t>(v)); }
  void set_id(int32_t v) { SetU32(kId, static_cast<uint32_t>(v)); }
  void set_sender(std::string_view v) { SetText(kSender, kSenderSize, v); }
  // The text field's bytes, for filling in place.
  std::span<uint8_t> text_field() { return bytes().subspan(kText, kTextSize); }
};
