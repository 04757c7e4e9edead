/*
 * Tests ResolveFirstIPv4 and IsLocalAddress on a simulated machine, adding interfaces or addresses
 * with the ip program and removing them at the end.
 */
#include "platform/net/ipv4.h"

#include <gtest/gtest.h>

#include "platform/testing/child_process.h"
#include "platform/testing/hosts_file.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"

namespace platform {
namespace {

// Debian's installer maps the machine's own name to 127.0.1.1; peers must
// still be told an address they can reach.
TEST(ResolveFirstIPv4Test, OwnNameOnLoopbackGivesTheInterfaceAddress) {
  // Stops at once unless InPrivateNetwork holds, since the test changes the machine's interfaces.
  ASSERT_TRUE(platform::testing::InPrivateNetwork());
  testing::ScopedMachine machine("quillhost");
  ASSERT_TRUE(platform::testing::UseHostsFile("127.0.1.1 quillhost\n127.0.1.2 otherhost\n"));
  // With no non-loopback interface up, FirstInterfaceAddress finds nothing and the hosts-file
  // answer stands.
  EXPECT_EQ(ResolveFirstIPv4("quillhost", 3000), InetAddr("127.0.1.1")) << "no other interface: as the file says";

  auto ip = [&](const std::vector<std::string>& args) {
    return platform::testing::RunProgram("/usr/sbin/ip", args, machine.root()).first;
  };
  // Only lan0 gets an address and is brought up, so it becomes the first non-loopback interface
  // that is up.
  ASSERT_EQ(ip({"link", "add", "lan0", "type", "veth", "peer", "name", "lan1"}), 0);
  ASSERT_EQ(ip({"addr", "add", "10.9.8.7/24", "dev", "lan0"}), 0);
  ASSERT_EQ(ip({"link", "set", "lan0", "up"}), 0);
  EXPECT_EQ(ResolveFirstIPv4("quillhost", 3000), InetAddr("10.9.8.7"));
  // The own-name match ignores case.
  EXPECT_EQ(ResolveFirstIPv4("QUILLHOST", 3000), InetAddr("10.9.8.7"));
  EXPECT_EQ(ResolveFirstIPv4("otherhost", 3000), InetAddr("127.0.1.2")) << "only the own name";
  EXPECT_EQ(ResolveFirstIPv4("localhost", 3000), InetAddr("127.0.0.1"));
  // Deleting lan0 also removes its veth peer; the result is not checked.
  ip({"link", "del", "lan0"});
}

TEST(IsLocalAddressTest, AddressesOfThisMachinesInterfacesOnly) {
  ASSERT_TRUE(platform::testing::InPrivateNetwork());
  testing::ScopedMachine machine;
  // The address goes on lo, so it must count as local even on the loopback interface.
  ASSERT_EQ(platform::testing::RunProgram("/usr/sbin/ip", {"addr", "add", "10.9.8.7/24", "dev", "lo"}, machine.root())
                .first,
            0);
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},  {"10.9.8.7", true},
      {"0.0.0.0", false},   {"127.0.0.2", false},  // in the loopback's range, but nobody's address
      {"10.9.8.8", false},  {"10.9.8.255", false}, {"255.255.255.255", false},
  };
  for (const auto& [address, local] : cases) EXPECT_EQ(IsLocalAddress(InetAddr(address)), local) << address;
  platform::testing::RunProgram("/usr/sbin/ip", {"addr", "del", "10.9.8.7/24", "dev", "lo"}, machine.root());
}

}  // namespace
}  // namespace platform
