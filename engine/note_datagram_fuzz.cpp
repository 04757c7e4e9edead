// Arbitrary bytes as a datagram reaching a client's Note object (notes,
// pings, probes, server information, the server's session messages).
#include "engine/note.h"
#include "platform/com/variant.h"
#include "platform/testing/scoped_machine.h"

namespace {

struct FuzzNote {
  FuzzNote() { note.ShutdownNotes(); }  // no ping answer threads pile up
  static FuzzNote& Get() {
    static FuzzNote fuzz;
    return fuzz;
  }
  platform::testing::ScopedMachine machine;
  CNote note;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CNote& note = FuzzNote::Get().note;
  platform::VARIANT message;
  platform::VariantInit(&message);
  platform::MakeByteArrayVariant(std::span<const uint8_t>(data, size), &message);
  note.MsgRecvHandler(&message);
  platform::VariantClear(&message);

  platform::VARIANT notes;
  platform::VariantInit(&notes);
  uint32_t count = 0;
  note.GetNotes(&notes, &count);
  platform::VariantClear(&notes);
  return 0;
}
