// The client configuration's reading rules, on a fresh machine root each.
#include "shared/config/client_settings.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/registry/registry.h"
#include "platform/testing/scoped_machine.h"

namespace {

using platform::RegKey;
using platform::RegRoot;
using platform::RegValue;
namespace v = client_value;

// Writes one value under the client key, creating the key if needed; ASSERT_EQ inside a helper
// requires the void return.
void Set(const char* name, const RegValue& value) {
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, CClientSettings::kKey, &key), platform::kRegSuccess);
  ASSERT_EQ(key.SetValue(name, value), platform::kRegSuccess);
}

// Uses a plain Open, so checking a value never creates the key; a missing key or value, or one not
// 4 bytes long, gives nullopt.
std::optional<uint32_t> StoredNumber(const char* name) {
  RegKey key;
  RegValue value;
  if (RegKey::Open(RegRoot::kLocalMachine, CClientSettings::kKey, &key) != platform::kRegSuccess ||
      key.QueryValue(name, &value) != platform::kRegSuccess || value.data.size() != 4)
    return std::nullopt;
  return platform::GetFixed32(value.data, 0);
}

// Open fails on a missing key, so this reports whether the key exists without making it.
bool KeyExists() {
  RegKey key;
  return RegKey::Open(RegRoot::kLocalMachine, CClientSettings::kKey, &key) == platform::kRegSuccess;
}

TEST(ClientSettingsTest, ReadingATextCreatesTheMissingKey) {
  platform::testing::ScopedMachine machine;
  ASSERT_FALSE(KeyExists());
  // The first ServerName read goes through a create-and-open, so it makes the empty key as a side
  // effect.
  EXPECT_EQ(CClientSettings::ServerName(), "");
  EXPECT_TRUE(KeyExists());
  Set(v::kServerName, RegValue::String("quillhost"));
  EXPECT_EQ(CClientSettings::ServerName(), "quillhost");
  // 199 characters at most: a longer text reads as missing.
  Set(v::kServerName, RegValue::String(std::string(200, 'x')));
  EXPECT_EQ(CClientSettings::ServerName(), "");
  // The write replaces the too-long value, and the next read returns it.
  CClientSettings::SetServerName("otherhost");
  EXPECT_EQ(CClientSettings::ServerName(), "otherhost");
}

TEST(ClientSettingsTest, LogVerboseOnlyAtOne) {
  // Each pair is the stored DWORD (nullopt: none stored) and the expected verbosity; only exactly
  // 1 turns it on.
  const std::pair<std::optional<uint32_t>, bool> cases[] = {{std::nullopt, false}, {0, false}, {1, true}, {2, false}};
  for (const auto& [stored, verbose] : cases) {
    platform::testing::ScopedMachine machine;
    if (stored) Set(v::kLogVerbose, RegValue::Dword(*stored));
    // value_or(999) marks the not-stored case in a failure message.
    EXPECT_EQ(CClientSettings::LogVerbose(), verbose) << stored.value_or(999);
  }
}

// One port case: four stored values, the four ports expected from ReadNetworkSettings, and whether
// all four should be stored afterwards.
struct PortCase {
  const char* what;
  std::optional<uint32_t> client, server_udp, conn, mcast;  // stored; nullopt: missing
  uint16_t want_client, want_server_udp, want_conn, want_mcast;
  bool written_back;
};

TEST(ClientSettingsTest, PortsTakeTheirDefaultsAndAreWrittenBackWhenAnyIsMissing) {
  const PortCase cases[] = {
      {"none stored", {}, {}, {}, {}, 50398, 51873, 50782, 50587, true},
      {"all stored", 4000, 4001, 4002, 4003, 4000, 4001, 4002, 4003, false},
      {"65535 counts as missing", 4000, 0xFFFF, 4002, 4003, 4000, 51873, 4002, 4003, true},
      {"the low 16 bits", 0x10000 + 4000, 4001, 4002, 4003, 4000, 4001, 4002, 4003, false},
      {"one missing", {}, 4001, 4002, 4003, 50398, 4001, 4002, 4003, true},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::ScopedMachine machine;
    // Pairs each port's value name with its stored value, so a missing one is simply not written.
    const std::pair<const char*, std::optional<uint32_t>> stored[] = {
        {v::kClientUdpPort, c.client}, {v::kServerUdpPort, c.server_udp}, {v::kServerConnPort, c.conn},
        {v::kMCastPort, c.mcast}};
    for (const auto& [name, value] : stored)
      if (value) Set(name, RegValue::Dword(*value));
    NetworkSettings net = CClientSettings::ReadNetworkSettings(true);
    EXPECT_EQ(net.client_port, c.want_client);
    EXPECT_EQ(net.udp_port, c.want_server_udp);
    EXPECT_EQ(net.conn_port, c.want_conn);
    EXPECT_EQ(net.mcast_port, c.want_mcast);
    // When any port was missing, all four are rewritten, present ones included. In "65535 counts
    // as missing", the stored 0xFFFF becomes 51873 beside the unchanged 4000, 4002 and 4003.
    if (c.written_back) {
      EXPECT_EQ(StoredNumber(v::kClientUdpPort), c.want_client);
      EXPECT_EQ(StoredNumber(v::kServerUdpPort), c.want_server_udp);
      EXPECT_EQ(StoredNumber(v::kServerConnPort), c.want_conn);
      EXPECT_EQ(StoredNumber(v::kMCastPort), c.want_mcast);
    } else {
      // In "the low 16 bits", the client value stays 0x10000 + 4000 = 69536 in the registry
      // although it reads as port 4000.
      EXPECT_EQ(StoredNumber(v::kClientUdpPort), c.client);  // stored values stay as they were
    }
  }
}

TEST(ClientSettingsTest, ServerCtrlInfoGivesTheGroupAndTimeToLiveWhenItHasThem) {
  struct Case {
    const char* what;
    bool stored;
    const char* group;
    uint16_t hops;
    bool use_it;  // false: the command line reads no server information
    const char* want_group;
    uint16_t want_ttl;
  };
  const Case cases[] = {
      {"missing", false, "", 0, true, "225.45.235.34", 50},
      {"present", true, "239.1.2.3", 7, true, "239.1.2.3", 7},
      {"empty group, hops 0", true, "", 0, true, "225.45.235.34", 50},
      {"not read for the command line", true, "239.1.2.3", 7, false, "225.45.235.34", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::ScopedMachine machine;
    SrvInfo info;
    if (c.stored) {
      info.set_szSrvMachName("quillhost");
      info.set_szMCastAddr(c.group);
      info.set_MCastHops(c.hops);
      CClientSettings::WriteServerInfo(info);
    }
    SrvInfo read;
    // ReadServerInfo reports whether a record was stored, and a stored record comes back equal to
    // what was written.
    EXPECT_EQ(CClientSettings::ReadServerInfo(&read), c.stored);
    if (c.stored) {
      EXPECT_EQ(read, info);
    }
    NetworkSettings net = CClientSettings::ReadNetworkSettings(c.use_it);
    EXPECT_EQ(net.mcast_group, c.want_group);
    EXPECT_EQ(net.mcast_hops, c.want_ttl);
  }
}

TEST(ClientSettingsTest, ServerCtrlInfoIsReadWithoutCreatingTheKey) {
  platform::testing::ScopedMachine machine;
  SrvInfo info;
  // Unlike ServerName, reading the record on a fresh root leaves the key absent.
  EXPECT_FALSE(CClientSettings::ReadServerInfo(&info));
  EXPECT_FALSE(KeyExists());
  // A shorter value fills the record's start.
  Set(v::kServerCtrlInfo, RegValue::Binary({'q', 's', 'r', 'v', 0}));
  ASSERT_TRUE(CClientSettings::ReadServerInfo(&info));
  // The five bytes fill the start of the record, so its name field reads "qsrv" up to the zero.
  EXPECT_EQ(info.szSrvMachName(), "qsrv");
}

}  // namespace
