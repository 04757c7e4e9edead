#include <string>
#include <vector>

#include "server/service_module.h"

int main(int argc, char** argv) {
  CServiceModule module;
  return module.Main(std::vector<std::string>(argv + 1, argv + argc));
}
