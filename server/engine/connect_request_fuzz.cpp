// Arbitrary bytes as what a client sends on a connection: the request is
// answered or refused, the connection always closed, and nothing read past
// what arrived.
#include <cstdlib>

#include "server/engine/connect_requests.h"
#include "server/engine/engine_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine& engine = FuzzEngine::Get();
  int socket = engine.net.Connect(std::vector<uint8_t>(data, data + size));
  ProcConnectMsg(engine.ctx, socket, FuzzEngine::kAnnAddress);
  while (engine.posts.CountRunning() > 0) {
  }
  // A post is answered once the note journal holds its note.
  if (!engine.net.WaitClosed(socket)) std::abort();
  engine.net.Clear();
  return 0;
}
