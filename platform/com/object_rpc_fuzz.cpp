// Arbitrary bytes as the incoming frames of one connection, served against
// the test class: every frame is answered with a well-formed frame or ends
// the connection, nothing crashes, and the object goes away with the
// session.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/coding.h"
#include "platform/com/class_objects.h"
#include "platform/com/rpc_session.h"
#include "platform/com/test_calc.h"

namespace {

using platform::testing::CTestCalc;

// Meet would wait for partners that never come; everything else is the
// test class itself.
class FuzzCalc : public CTestCalc {
 public:
  platform::HRESULT Meet(uint32_t) override { return platform::S_OK; }
};

platform::ClassFactory<FuzzCalc> g_factory;

bool WellFormed(const std::vector<uint8_t>& reply) {
  return reply.size() >= 9 && platform::GetFixed32(reply, 0) == reply.size() - 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    platform::testing::RegisterTestCalcMarshaler();
    uint32_t cookie = 0;
    return platform::SUCCEEDED(platform::CoRegisterClassObject(platform::testing::kClsidTestCalc, &g_factory, &cookie));
  }();
  if (!registered) std::abort();
  {
    platform::ObjectRpcSession session;
    std::span<const uint8_t> input(data, size);
    std::vector<uint8_t> reply;
    while (input.size() >= 4) {
      const uint32_t frame_size = platform::GetFixed32(input, 0);
      if (!platform::ValidFrameSize(frame_size) || frame_size > input.size() - 4) break;
      const bool keep = session.HandleFrame(input.subspan(4, frame_size), &reply);
      if (!reply.empty() && !WellFormed(reply)) std::abort();
      input = input.subspan(4 + frame_size);
      if (!keep) break;
    }
  }
  if (CTestCalc::Live() != 0) std::abort();
  return 0;
}
