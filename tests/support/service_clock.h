// Test support: Quillet Service on a wall clock of the test's own. The
// service starts with libfaketime, which reads the clock's offset from a file
// (at most a second old); waits keep the real monotonic clock, and files
// their real times. A test moves the clock on instead of waiting for the
// service's minutes to pass.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_lan.h"

namespace quillet::testing {

class ServiceClock {
 public:
  static constexpr char kLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

  // dir: where the offset's file is kept.
  explicit ServiceClock(const std::string& dir) : file_(dir + "/faketime") { Move("+0"); }

  bool StartService(TestLan& lan, const std::string& machine) {
    const char* asan = getenv("ASAN_OPTIONS");
    // libfaketime is loaded before the sanitizer's runtime, which would
    // otherwise refuse to start.
    return lan.StartService(machine, {std::string("LD_PRELOAD=") + kLibrary, "FAKETIME_TIMESTAMP_FILE=" + file_,
                                      "FAKETIME_CACHE_DURATION=1", "FAKETIME_DONT_FAKE_MONOTONIC=1", "NO_FAKE_STAT=1",
                                      "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0"});
  }

  // An offset from the real time: "+660" is eleven minutes on.
  void Move(const std::string& offset) {
    std::ofstream(file_ + ".new") << offset << "\n";
    std::filesystem::rename(file_ + ".new", file_);
  }

 private:
  std::string file_;
};

}  // namespace quillet::testing
