// Arbitrary bytes as a datagram reaching the server: from ann's login
// address, or, when a byte follows the 660 of the datagram and it is odd,
// from a stranger's.
#include "server/engine/engine_fuzz_support.h"
#include "server/engine/udp_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine& engine = FuzzEngine::Get();
  const bool stranger = size > Datagram::kSize && (data[Datagram::kSize] & 1);
  ProcUdpMsg(engine.ctx, ReceivedDatagram(std::span<const uint8_t>(data, size)),
             stranger ? 0x4200000A : FuzzEngine::kAnnAddress);
  engine.net.Clear();
  return 0;
}
