#include <string>
#include <vector>

#include "platform/process_memory.h"
#include "server/service_module.h"

int main(int argc, char** argv) {
  // A full database is copied whole at each commit; those copies must not
  // stay resident between commits.
  platform::ReturnLargeBlocksToSystem();
  CServiceModule module;
  return module.Main(std::vector<std::string>(argv + 1, argv + argc));
}
