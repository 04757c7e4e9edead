// Arbitrary bytes as a datagram reaching a client's Note object (notes,
// pings, probes, server information, the server's session messages) the way
// the network object's read thread hands it over. The first byte says how it
// came: bit 0 from the client's server (else from a stranger), bit 1 while
// a search runs; the rest is the datagram.
#include "engine/note.h"
#include "engine/note_network.h"
#include "platform/com/variant.h"
#include "platform/net/ipv4.h"
#include "platform/testing/scoped_machine.h"

// Puts the Note in the state a search leaves it in while it waits.
struct NoteFuzzAccess {
  static void SetSearching(CNote& note, bool searching) {
    note.m_Search = searching ? CNote::Search::kMulticastSearch : CNote::Search::kIdle;
  }
};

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

const uint32_t kServer = platform::InetAddr("10.77.0.2");
const uint32_t kStranger = platform::InetAddr("10.77.0.66");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CNote& note = FuzzNote::Get().note;
  const uint8_t how = size > 0 ? data[0] : 0;
  const bool from_server = how & 1, searching = how & 2;
  std::span<const uint8_t> datagram(data, size);
  if (size > 0) datagram = datagram.subspan(1);

  NoteFuzzAccess::SetSearching(note, searching);
  HandOverDatagram(&note, datagram, from_server ? kServer : kStranger, kServer, searching);
  NoteFuzzAccess::SetSearching(note, false);

  platform::Variant notes;
  uint32_t count = 0;
  note.GetNotes(notes.get(), &count);
  return 0;
}
