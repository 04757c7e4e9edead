/*
 * Table-driven tests of the three free functions that shape start-up: which registration switch a
 * command line selects, whether the line as a whole is accepted, and how the default log path
 * follows the database folder. Each case joins its arguments with spaces and streams that line
 * with any failed expectation, so the failing case is named. The two parsers disagree by design:
 * "/tmp/Service" selects kService when cut at every '/', yet CheckCommandLine refuses it, so Main
 * never reaches registration with it.
 */
#include "server/service_module.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceModule, RegistrationSwitches) {
  const std::pair<std::vector<std::string>, RegistrationSwitch> cases[] = {
      {{}, RegistrationSwitch::kNone},
      {{"-RegServer"}, RegistrationSwitch::kRegServer},
      {{"/regserver"}, RegistrationSwitch::kRegServer},
      {{"-SERVICE"}, RegistrationSwitch::kService},
      {{"/UnregServer"}, RegistrationSwitch::kUnregServer},
      {{"-Embedding", "/Service"}, RegistrationSwitch::kService},
      {{"-RegServerX"}, RegistrationSwitch::kNone},
      {{"RegServer"}, RegistrationSwitch::kNone},
      {{"/tmp/Service"}, RegistrationSwitch::kService},  // split at every '/'
  };
  for (const auto& [args, expected] : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_EQ(FindRegistrationSwitch(args), expected) << line;
  }
}

TEST(ServiceModule, CommandLineRefusesWhatItDoesNotKnow) {
  const std::pair<std::vector<std::string>, CommandLineRequest> cases[] = {
      {{}, CommandLineRequest::kNone},
      {{"-RegServer"}, CommandLineRequest::kNone},
      {{"/unregserver"}, CommandLineRequest::kNone},
      {{"--Service"}, CommandLineRequest::kNone},
      {{"-Embedding", "/Service"}, CommandLineRequest::kNone},
      {{"--help"}, CommandLineRequest::kHelp},
      {{"-RegServer", "-h"}, CommandLineRequest::kHelp},  // asked for help: nothing is registered
      {{"--version"}, CommandLineRequest::kVersion},
      {{"--frobnicate"}, CommandLineRequest::kUnknown},
      {{"-RegServer", "extra"}, CommandLineRequest::kUnknown},
      {{"RegServer"}, CommandLineRequest::kUnknown},
      {{"/tmp/Service"}, CommandLineRequest::kUnknown},
      {{"-RegServerX"}, CommandLineRequest::kUnknown},
      {{""}, CommandLineRequest::kUnknown},
  };
  for (const auto& [args, expected] : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_EQ(CheckCommandLine(args), expected) << line;
  }
}

TEST(ServiceModule, LogPathFollowsTheDatabaseFolder) {
  EXPECT_EQ(DeriveLogPath("/data/x.ql", "/var/lib/quillet"), "/data/QuilletService.log");
  EXPECT_EQ(DeriveLogPath("", "/var/lib/quillet"), "/var/lib/quillet/QuilletService.log");
  // A database at the root keeps the root slash, giving a log at the root.
  EXPECT_EQ(DeriveLogPath("/x.ql", "/srv"), "/QuilletService.log");
  // A bare file name has no slash, so the result is empty even though a service folder is given.
  EXPECT_EQ(DeriveLogPath("x.ql", "/srv"), "");
}

}  // namespace
