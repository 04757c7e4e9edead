/*
 * Table test of IsValidMulticastAddress at the range's edges, in the refused 224.0.0.x block and
 * on malformed text. "0224.1.1.1" fails because %3d reads 022 and then meets '4'.
 * "239.255.255.2555" fails on its 16 characters.
 */
#include "shared/config/multicast_address.h"

#include <gtest/gtest.h>

namespace {

TEST(MulticastAddress, AdministrableRangeOnly) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"224.0.1.0", true},         {"239.255.255.255", true}, {"225.45.235.34", true}, {"224.1.2.3.4", true},
      {"224.0.0.5", false},        {"224.0.0.255", false},    {"223.1.1.1", false},    {"240.0.0.1", false},
      {"224.1.1", false},          {"239.1.1", false},        {"224.1.1.256", false},  {"", false},
      {"2240.1.1.1", false},       {"224..1.1", false},       {"224.1.1.1x", false},   {" 224.1.1.1", false},
      {"239.255.255.2555", false}, {"0224.1.1.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidMulticastAddress(c.text), c.valid) << c.text;
}

}  // namespace
