/*
 * Tests CServerConfig against the registry. Store writes raw values through RegKey and Has checks
 * whether a value is present, so each test controls exactly what is stored and can see what was
 * written back. The fixture's ScopedMachine supplies the computer name "quillhost" and the root
 * folder that expected paths are built from. Every test expects to begin with nothing stored under
 * the key.
 */
#include "server/server_config.h"

#include <gtest/gtest.h>

#include "platform/net/ipv4.h"
#include "platform/registry/registry.h"
#include "platform/testing/scoped_machine.h"

namespace {

using platform::RegKey;
using platform::RegRoot;
using platform::RegValue;
namespace v = server_value;

class ServerConfigTest : public ::testing::Test {
 protected:
  // An ASSERT inside a void helper returns only from the helper, not from the test that called it.
  void Store(const char* name, const RegValue& value) {
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, CServerConfig::kKey, &key), platform::kRegSuccess);
    ASSERT_EQ(key.SetValue(name, value), platform::kRegSuccess);
  }
  // Returns false when either the key or the value is missing; the value's type and content are
  // never examined.
  bool Has(const char* name) {
    RegKey key;
    RegValue value;
    return RegKey::Open(RegRoot::kLocalMachine, CServerConfig::kKey, &key) == platform::kRegSuccess &&
           key.QueryValue(name, &value) == platform::kRegSuccess;
  }

  platform::testing::ScopedMachine machine_{"quillhost"};
};

// An empty stored means the value is deleted before reading. The other three fields are the
// expected ReadNumber result and the expected flag under each default.
struct NumberCase {
  std::optional<RegValue> stored;
  int32_t number;
  bool flag_default_off;
  bool flag_default_on;
};

TEST_F(ServerConfigTest, NumbersAndFlagsFollowTheReadingRules) {
  // Dword(2) reads as 2 but is off under both defaults, since only 1 is on. The two-byte binary
  // value is not a 4-byte number, so it reads like a missing one.
  const NumberCase cases[] = {
      {std::nullopt, -1, false, true},
      {RegValue::Dword(0), 0, false, false},
      {RegValue::Dword(1), 1, true, true},
      {RegValue::Dword(2), 2, false, false},
      {RegValue::Dword(0xFFFFFFFF), -1, false, true},  // stored -1 counts as missing
      {RegValue::String("1"), -1, false, true},        // not a 4-byte number
      {RegValue::Binary({1, 0}), -1, false, true},
  };
  // The value is deleted on every pass, so no case sees the value left behind by the case before
  // it.
  for (const NumberCase& c : cases) {
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, CServerConfig::kKey, &key), platform::kRegSuccess);
    key.DeleteValue(v::kVerboseLog);
    if (c.stored) Store(v::kVerboseLog, *c.stored);
    SCOPED_TRACE(c.number);
    EXPECT_EQ(CServerConfig::ReadNumber(v::kVerboseLog), c.number);
    EXPECT_EQ(CServerConfig::ReadFlag(v::kVerboseLog, false), c.flag_default_off);
    EXPECT_EQ(CServerConfig::ReadFlag(v::kVerboseLog, true), c.flag_default_on);
  }
}

TEST_F(ServerConfigTest, PortsAndTexts) {
  EXPECT_EQ(CServerConfig::ReadPort(v::kConnPortNum), 0xFFFF);
  // 0x1C5DF keeps only its low 16 bits, which gives 0xC5DF.
  Store(v::kConnPortNum, RegValue::Dword(0x1C5DF));
  EXPECT_EQ(CServerConfig::ReadPort(v::kConnPortNum), 0xC5DF);

  EXPECT_EQ(CServerConfig::ReadText(v::kNetworkInterface, kInterfaceSize), "");
  // The text ends at its first zero byte, so the trailing "x" is dropped and "10.0" is read.
  Store(v::kNetworkInterface, RegValue{platform::kRegSz, {'1', '0', '.', '0', 0, 'x', 0}});
  EXPECT_EQ(CServerConfig::ReadText(v::kNetworkInterface, kInterfaceSize), "10.0");
  // 200 characters plus the terminating zero need 201 bytes, one more than kInterfaceSize, so the
  // read returns empty.
  Store(v::kNetworkInterface, RegValue::String(std::string(kInterfaceSize, '1')));  // does not fit its buffer
  EXPECT_EQ(CServerConfig::ReadText(v::kNetworkInterface, kInterfaceSize), "");
}

TEST_F(ServerConfigTest, MissingPortsAreWrittenBackAsACompleteSet) {
  // Only the connection port is stored. The other three take their defaults and all four are
  // written back, the stored 40000 included. With no record stored, the hop count and group are
  // the NetworkSettings defaults.
  Store(v::kConnPortNum, RegValue::Dword(40000));
  NetworkSettings net = CServerConfig::ReadNetworkSettings();
  EXPECT_EQ(net.conn_port, 40000);
  EXPECT_EQ(net.mcast_port, kDefaultMCastPort);
  EXPECT_EQ(net.udp_port, kDefaultUdpPort);
  EXPECT_EQ(net.client_port, kDefaultClientPort);
  EXPECT_EQ(net.mcast_hops, kDefaultMCastHops);
  EXPECT_EQ(net.mcast_group, kDefaultMCastAddr);
  EXPECT_EQ(CServerConfig::ReadNumber(v::kConnPortNum), 40000);
  EXPECT_EQ(CServerConfig::ReadNumber(v::kMCastPortNum), kDefaultMCastPort);
  EXPECT_EQ(CServerConfig::ReadNumber(v::kUDPortNum), kDefaultUdpPort);
  EXPECT_EQ(CServerConfig::ReadNumber(v::kQuilletClientPortNum), kDefaultClientPort);
}

TEST_F(ServerConfigTest, ZeroPortIsUsedButNotWrittenBack) {
  // A stored 0 is used as it is. The missing ports still cause a write-back; that write skips the
  // 0, which therefore stays stored, and gives the connection port its default.
  Store(v::kUDPortNum, RegValue::Dword(0));
  NetworkSettings net = CServerConfig::ReadNetworkSettings();
  EXPECT_EQ(net.udp_port, 0);
  EXPECT_EQ(CServerConfig::ReadNumber(v::kUDPortNum), 0);
  EXPECT_EQ(CServerConfig::ReadNumber(v::kConnPortNum), kDefaultConnPort);
}

TEST_F(ServerConfigTest, ServerInfoRecordIsRebuiltFresh) {
  // The resolver also checks that it is asked about the fixture's computer name.
  auto resolve = [](const std::string& name) -> std::optional<uint32_t> {
    EXPECT_EQ(name, "quillhost");
    return platform::InetAddr("10.9.8.7");
  };
  ServerInfoRecord stored;
  stored.set_address("1.1.1.1");
  stored.set_machine_name("oldname");
  stored.set_mcast_address("239.1.2.3");
  stored.set_hops(0);
  CServerConfig::WriteServerInfo(stored);
  Store(v::kNetworkInterface, RegValue::String("0.0.0.0"));

  CServerConfig::RebuildServerInfo(resolve);
  ServerInfoRecord record;
  ASSERT_TRUE(CServerConfig::ReadServerInfo(&record));
  EXPECT_EQ(record.address(), "10.9.8.7");
  EXPECT_EQ(record.machine_name(), "quillhost");
  EXPECT_EQ(record.mcast_address(), "239.1.2.3");
  EXPECT_EQ(record.hops(), 50);
  EXPECT_EQ(CServerConfig::ReadNetworkSettings().mcast_group, "239.1.2.3");

  // With an interface that parses, the address is taken directly without calling the resolver, and
  // the hop count of 50 now comes from the record.
  Store(v::kNetworkInterface, RegValue::String("192.168.1.20"));
  CServerConfig::RebuildServerInfo(resolve);
  ASSERT_TRUE(CServerConfig::ReadServerInfo(&record));
  EXPECT_EQ(record.address(), "192.168.1.20");
  EXPECT_EQ(CServerConfig::ReadNetworkSettings().mcast_hops, 50);
}

TEST_F(ServerConfigTest, FirstRecordGetsDefaultsAndExactSize) {
  ServerInfoRecord none;
  EXPECT_FALSE(CServerConfig::ReadServerInfo(&none));
  // The resolver finds nothing, so the address stays empty while the multicast address and hops
  // get their defaults.
  CServerConfig::RebuildServerInfo([](const std::string&) { return std::nullopt; });
  ServerInfoRecord record;
  ASSERT_TRUE(CServerConfig::ReadServerInfo(&record));
  EXPECT_EQ(record.address(), "");
  EXPECT_EQ(record.mcast_address(), kDefaultMCastAddr);
  EXPECT_EQ(record.hops(), kDefaultMCastHops);
  RegKey key;
  RegValue raw;
  ASSERT_EQ(RegKey::Open(RegRoot::kLocalMachine, CServerConfig::kKey, &key), platform::kRegSuccess);
  ASSERT_EQ(key.QueryValue(v::kServerConfig, &raw), platform::kRegSuccess);
  // The raw value must be binary and exactly the record's 95 bytes, with byte 93 (kHopsOffset)
  // holding 50.
  EXPECT_EQ(raw.type, platform::kRegBinary);
  EXPECT_EQ(raw.data.size(), 95u);
  EXPECT_EQ(raw.data[93], 50);
}

TEST_F(ServerConfigTest, DefaultsThatAreWrittenBack) {
  // The default path is built under the fixture's machine root and stored. MaxArchNotes stores
  // 3000 until a stored 10 replaces it.
  EXPECT_EQ(CServerConfig::StoragePath(), machine_.root() + "/QuilletDB.QL");
  EXPECT_TRUE(Has(v::kGroupSrvStg));
  EXPECT_EQ(CServerConfig::MaxArchNotes(), 3000u);
  EXPECT_EQ(CServerConfig::ReadNumber(v::kMaxArchNotes), 3000);
  Store(v::kMaxArchNotes, RegValue::Dword(10));
  EXPECT_EQ(CServerConfig::MaxArchNotes(), 10u);
}

// Under its unit the service keeps its database in the state folder that
// systemd made for it, which its own user may write.
TEST_F(ServerConfigTest, DatabaseGoesToTheServiceStateFolder) {
  const std::string state = machine_.root() + "/service";
  // STATE_DIRECTORY lists two folders separated by ':'. The expected path shows that the first
  // folder is used and its trailing '/' is not doubled. The variable is unset at the end so later
  // tests see the machine root.
  setenv("STATE_DIRECTORY", (state + "/:" + machine_.root() + "/other").c_str(), 1);
  EXPECT_EQ(CServerConfig::StoragePath(), state + "/QuilletDB.QL");
  unsetenv("STATE_DIRECTORY");
}

TEST_F(ServerConfigTest, ServerPrefsMapOntoTheKey) {
  GrpServerPrefs defaults = CServerConfig::ReadServerPrefs();
  EXPECT_EQ(defaults.szMCastAddr(), "") << "no record, no multicast address";
  EXPECT_EQ(defaults.bAutoAdd(), 1u);
  EXPECT_EQ(defaults.dwMaxNoteArch(), 3000u);
  EXPECT_EQ(defaults.bUDef_BeepOnNew(), 1u);
  EXPECT_EQ(defaults.bUDef_AlwaysOnTop(), 0u);
  EXPECT_EQ(defaults.bUDef_StartQuietMode(), 0u);
  // Reading the preferences stores no flag; only the archive limit gets written back.
  EXPECT_FALSE(Has(v::kUserAutoAdd)) << "flags stay absent until set";

  GrpServerPrefs prefs;
  prefs.set_szMCastAddr("239.255.0.1");
  prefs.set_bAutoAdd(0);
  prefs.set_dwMaxNoteArch(1200);
  prefs.set_bUDef_CanChangePrefs(0);
  prefs.set_bUDef_BeepOnNew(0);
  prefs.set_bUDef_StartQuietMode(1);
  prefs.set_bUDef_OnTopNewNote(0);
  prefs.set_bUDef_AlwaysOnTop(1);
  prefs.set_bUDef_CanViewAllGroups(0);
  CServerConfig::WriteServerPrefs(prefs);
  // Reading back gives preferences equal to those written, and the raw numbers show the flags
  // stored as exactly 1 and 0.
  EXPECT_EQ(CServerConfig::ReadServerPrefs(), prefs);
  EXPECT_EQ(CServerConfig::ReadNumber(v::kDefStartInQuietMode), 1);
  EXPECT_EQ(CServerConfig::ReadNumber(v::kUserAutoAdd), 0);
}

}  // namespace
