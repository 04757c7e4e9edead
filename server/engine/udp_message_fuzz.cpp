// Arbitrary bytes as a datagram reaching the server.
#include "server/engine/engine_fuzz_support.h"
#include "server/engine/udp_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine& engine = FuzzEngine::Get();
  ProcUdpMsg(engine.ctx, ReceivedDatagram(std::span<const uint8_t>(data, size)), 0x0100007F);
  engine.net.Clear();
  return 0;
}
