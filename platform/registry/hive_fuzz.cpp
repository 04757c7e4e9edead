// Arbitrary bytes as a hive file: the reader reports and goes on, and what
// it read always writes out and reads back the same.
#include <cstdint>
#include <cstdlib>

#include "platform/registry/hive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<platform::HiveError> errors;
  platform::Hive hive = platform::Hive::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &errors);
  std::vector<platform::HiveError> again;
  if (!(platform::Hive::Parse(hive.Serialize(), &again) == hive) || !again.empty()) std::abort();
  return 0;
}
