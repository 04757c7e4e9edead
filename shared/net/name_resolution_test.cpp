// Runs in a network namespace of its own, where an unknown name fails at once.
#include "shared/net/name_resolution.h"

#include <gtest/gtest.h>

#include "platform/net/ipv4.h"
#include "platform/testing/private_network.h"

namespace {

TEST(NameResolutionTest, DottedAddressRule) {
  const std::pair<const char*, bool> cases[] = {
      {"10.1.1.5", true},       {"192.168.1.10", false},  // a part of 3 digits before a dot
      {"10.1.1.255", true},     {"1.2.3", false},         {"1.2.3.4.5", false},
      {"10.1.1.x", false},      {"1..2.3", true},         {"", false},
      {"quillhost", false},     {"10.1.1.5 ", false},
  };
  for (const auto& [text, dotted] : cases) {
    EXPECT_EQ(IsDottedAddress(text), dotted) << text;
  }
}

TEST(NameResolutionTest, ResolveHostIP) {
  ASSERT_TRUE(platform::testing::InPrivateNetwork());  // unknown names fail at once here
  struct Case {
    const char* text;
    const char* address;  // nullptr: no result
    const char* host_name;
  };
  const Case cases[] = {
      {"10.1.1.5", "10.1.1.5", ""},  // converted; no name for it here
      {"192.168.1.10", "192.168.1.10", "192.168.1.10"},
      {"localhost", "127.0.0.1", "localhost"},
      {"no-such-host.invalid", nullptr, ""},
      {"1..2.3", nullptr, ""},
  };
  for (const Case& c : cases) {
    std::string host_name = "stale";
    EXPECT_EQ(ResolveHostIP(c.text, &host_name), c.address ? platform::InetAddr(c.address) : 0) << c.text;
    EXPECT_EQ(host_name, c.host_name) << c.text;
  }
}

}  // namespace
