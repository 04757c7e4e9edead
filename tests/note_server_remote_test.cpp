// NoteServer used as its clients use it: activated by host name from another
// machine of the simulated LAN and called over the object-RPC connection.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/com/task_memory.h"
#include "platform/kernel/tick_count.h"
#include "platform/net/ipv4.h"
#include "platform/net/socket.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "shared/com/note_server_interface.h"
#include "shared/config/registry_keys.h"
#include "shared/crypto/password_cipher.h"
#include "shared/wire/datagram.h"
#include "shared/wire/request.h"
#include "tests/support/client_machine.h"
#include "tests/support/test_lan.h"
#include "tests/support/wire_request.h"

namespace {

using platform::ComPtr;
using platform::testing::ChildProcess;
using quillet::testing::TestLan;

// The client's address on the test LAN; every ClientMachine built here carries it, and the client
// UDP socket is bound to it, so datagrams the service sends to these clients reach this test.
constexpr const char* kHere = TestLan::kHereAddress;

// With no password and the default machine "pc1", this gives a client the service may add on first
// login, as the first Login below expects.
ClientMachine Machine(const std::string& user, const std::string& password = "", const std::string& machine = "pc1") {
  return quillet::testing::TestClientMachine(user, machine, platform::InetAddr(kHere), password);
}

class NoteServerRemoteTest : public ::testing::Test {
 protected:
  // Runs once before the suite, so the marshaler is registered before any Activate call.
  static void SetUpTestSuite() {
    ASSERT_TRUE(platform::testing::InPrivateNetwork());
    RegisterNoteServerMarshaler();
  }
  // VerboseLog is written before StartService; the tests later read the service's log file.
  void SetUp() override {
    ASSERT_EQ(lan_.error(), "");
    ASSERT_TRUE(lan_.SetValue("quillserver", kServiceKey, "VerboseLog", "REG_DWORD", "1"));
    ASSERT_TRUE(lan_.StartService("quillserver"));
    // Port 50398 is the port NextDatagram listens on for the service's datagrams to alice.
    client_udp_ = platform::OpenUdpSocket(platform::InetAddr(kHere), 50398);
    ASSERT_NE(client_udp_, platform::kInvalidSocket);
  }
  void TearDown() override {
    lan_.StopService();
    platform::CloseSocket(client_udp_);
  }
  // EXPECT rather than ASSERT because the function returns a value; on failure the pointer stays
  // null, and callers stop with ASSERT_TRUE(server).
  ComPtr<INoteServer> Activate() {
    ComPtr<INoteServer> server;
    EXPECT_EQ(platform::CoCreateInstanceEx(platform::GuidOf(kClsidNoteServer), "quillserver", INoteServer::kIid,
                                           reinterpret_cast<void**>(server.Receive())),
              platform::S_OK);
    return server;
  }
  uint32_t LogIn(INoteServer* server, const ClientMachine& m, int32_t admin, uint32_t* session) {
    ClientConfig config;
    // 0xFFFF is what comes back if Login never writes the code.
    uint32_t code = 0xFFFF;
    server->Login(&m, admin, &config, &code, session);
    return code;
  }
  // The id of the next datagram to this client's port, or 0.
  uint16_t NextDatagram() {
    uint8_t buf[660];
    // Waits up to 3000 ms, so each drain loop below costs at least three seconds once the port is
    // quiet.
    platform::IoResult r = platform::ReceiveTimed(client_udp_, buf, 3000);
    // The first two bytes of a datagram are its id; 0 stands for a timeout or error.
    return r.status == platform::IoStatus::kData ? platform::GetFixed16(buf, 0) : 0;
  }
  std::string Log() const { return ChildProcess::Slurp(lan_.Machine("quillserver").root + "/QuilletService.log"); }

  platform::testing::ScopedMachine machine_{"alice"};
  TestLan lan_{"alice", {{"quillserver", "SYSTEM"}}};
  int client_udp_ = platform::kInvalidSocket;
};

TEST_F(NoteServerRemoteTest, ClientsAndAdministratorsByHostName) {
  ComPtr<INoteServer> server = Activate();
  ASSERT_TRUE(server);
  uint32_t session = 0, code = 0;
  // Only the code is checked here; the session is overwritten at the administrator login below,
  // and later calls, alice's included, use that administrator session.
  EXPECT_EQ(LogIn(server.Get(), Machine("alice"), 0, &session), kNsDone) << "an unknown user is added";
  EXPECT_NE(session, 0u);
  EXPECT_EQ(LogIn(server.Get(), Machine("alice"), 0, &session), kNsAlreadyLoggedIn);
  EXPECT_EQ(LogIn(server.Get(), Machine("Administrator", EncryptPassword("Vesta"), "quillserver"), 1, &session), kNsDone);
  uint32_t refused = 1;
  // refused starts at 1, so reading back 0 proves a refused login writes a zero session.
  EXPECT_EQ(LogIn(server.Get(), Machine("Administrator", EncryptPassword("Vesta1"), "quillserver"), 1, &refused),
            kNsWrongPassword);
  EXPECT_EQ(refused, 0u);

  // Calls after login carry the session rather than a password, so an empty one is enough here.
  ClientMachine admin = Machine("Administrator", "", "quillserver");
  TeamquillName staff, empty;
  staff.set_szNoteGroupName("staff");
  EXPECT_EQ(server->AddGroup(&admin, session, &staff, &code), platform::S_OK);
  EXPECT_EQ(code, kNsGroupAdded);
  EXPECT_EQ(server->AddGroup(&admin, session, &staff, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsGroupExists);
  // A group with no name is refused with its own code, apart from a duplicate.
  EXPECT_EQ(server->AddGroup(&admin, session, &empty, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsGroupRequestRefused);

  ClientMachine alice = Machine("alice");
  // Drains anything pending, such as datagrams from the logins, so the next datagram read is the
  // one the subscribe call caused.
  while (NextDatagram() != 0) {
  }
  EXPECT_EQ(server->UserGroupSubscribe(&alice, &staff, session, &code), platform::S_OK);
  EXPECT_EQ(NextDatagram(), kMsgSubscriptionsChanged) << "207 reaches alice's address";
  EXPECT_EQ(server->UserGroupUnSubscribe(&alice, &staff, session, &code), platform::S_OK);
  EXPECT_EQ(NextDatagram(), kMsgSubscriptionsChanged);

  ClientConfig* config = nullptr;
  // The config is allocated for the caller and must be released with CoTaskMemFree, as must prefs
  // and info below.
  ASSERT_EQ(server->GetClientCfg(&alice, session, &config, &code), platform::S_OK);
  EXPECT_EQ(config->bAdminPriv(), 0u);
  config->set_AlwaysOnTop(1);
  EXPECT_EQ(server->SetClientCfg(&alice, session, config, &code), platform::S_OK);
  platform::CoTaskMemFree(config);

  GrpServerPrefs* prefs = nullptr;
  ASSERT_EQ(server->GetServerPrefs(&prefs), platform::S_OK);
  EXPECT_EQ(prefs->dwMaxNoteArch(), 3000u);
  platform::CoTaskMemFree(prefs);
  platform::VARIANT in, out;
  platform::VariantInit(&in);
  EXPECT_EQ(server->TestStub(&in, &out), platform::S_OK);
  platform::Variant header, text, groups, users;
  ASSERT_EQ(server->GetNoteArchDetail(session, 100, header.Receive(), text.Receive(), groups.Receive(),
                                      users.Receive(), &code),
            platform::S_OK);
  // Reads 95 bytes of text starting at byte 12 of the archived note's header.
  EXPECT_EQ(platform::GetTextField(header.bytes(), 12, 95), "Dummy_User/Dummy_Mach");
  EXPECT_EQ(server->DeleteNoteArchive(session, 100, &code), platform::S_OK);

  ClientMachine bob = Machine("bob");
  EXPECT_EQ(server->AddNoteClient(&bob, session, &code), platform::S_OK);
  uint32_t bob_session = 0;
  // bob logs in so that he has a session for DeleteNoteClient to clear.
  LogIn(server.Get(), bob, 0, &bob_session);
  while (NextDatagram() != 0) {
  }
  EXPECT_EQ(server->DeleteNoteClient(&bob, session, &code), platform::S_OK);
  EXPECT_EQ(NextDatagram(), kMsgSessionCleared) << "206 reaches the deleted user's address";

  SrvInfo* info = nullptr;
  ASSERT_EQ(server->GetServerNetInfo(&info, &code), platform::S_OK);
  EXPECT_EQ(info->szSrvMachName(), "quillserver");
  platform::CoTaskMemFree(info);
  // The proxy is released before the service stops so no call is left on a dead connection.
  server.Reset();

  // A restart changes the session: old identifiers are refused, nothing changes.
  ASSERT_EQ(lan_.StopService(), 0);
  ASSERT_TRUE(lan_.StartService("quillserver"));
  server = Activate();
  ASSERT_TRUE(server);
  TeamquillName other;
  other.set_szNoteGroupName("other");
  // The session from before the restart is refused by both AddGroup and DeleteGroup.
  EXPECT_EQ(server->AddGroup(&admin, session, &other, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsWrongSession);
  EXPECT_EQ(server->DeleteGroup(&admin, session, &staff, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsWrongSession);
  server.Reset();
  ASSERT_EQ(lan_.StopService(), 0);

  std::string log = Log();
  // rfind takes the last occurrence, i.e. from the second stop. Only engines is asserted to exist;
  // if a later line is missing, its npos is the largest value, so the following EXPECT_LT fails,
  // e.g. storage missing passes engines < storage but fails storage < network.
  size_t engines = log.rfind("cleanup: Shutting down note eng threads."), storage = log.rfind("cleanup: Closing storage."),
         network = log.rfind("cleanup: Stopping network."), stopped = log.rfind("--- Quillet service Stopped ---");
  ASSERT_NE(engines, std::string::npos) << log;
  EXPECT_LT(engines, storage);
  EXPECT_LT(storage, network);
  EXPECT_LT(network, stopped);
}

// One host crowds the service: request connections that trickle a byte a
// second, which no wait per receive would ever end, and as many idle
// object-RPC connections as the service takes in all. Beyond its share it is
// refused, logged once per limit, and another host logs in and posts all
// the while; once it lets go, it is served again.
TEST_F(NoteServerRemoteTest, ACrowdingHostLeavesTheServiceToOthers) {
  const std::string kCrowder = "10.77.3.1";
  // The extra address lets this process open connections whose source is the crowding host.
  ASSERT_TRUE(lan_.AddAddresses("alice", {kCrowder}));
  const uint32_t crowder = platform::InetAddr(kCrowder);
  const uint32_t service = platform::InetAddr(lan_.Machine("quillserver").address);
  std::vector<int> requests, objects;
  // Twelve request connections and 64 object connections, all from the crowder; the log check
  // below expects refusals to begin at 8 open per address.
  for (int i = 0; i < 12; ++i) requests.push_back(platform::ConnectTcp(service, 50782, crowder, 5000));
  for (int i = 0; i < 64; ++i) objects.push_back(platform::ConnectTcp(service, 50780, crowder, 5000));
  std::atomic<bool> stop = false;
  std::thread trickler([&] {
    const uint8_t byte[1] = {kMsgConnection};
    while (!stop) {
      for (int s : requests) platform::SendTimed(s, byte, 100);
      // Ten 100 ms sleeps make a second between bytes, and checking stop inside lets join return
      // within about 100 ms.
      for (int i = 0; i < 10 && !stop; ++i) platform::Sleep(100);
    }
  });

  RequestBlock block = RequestBlock::New();
  block.set_code(kReqPostNote);
  NoteDatagram note;
  note.set_text("Anyone there?");
  std::vector<uint8_t> post(block.bytes().begin(), block.bytes().end());
  post.insert(post.end(), note.bytes().begin(), note.bytes().end());
  // These 8 bytes are the address count and entry size, written as in AnonymousPostToAlice, both
  // zero.
  post.insert(post.end(), 8, 0);  // no addresses: everybody
  ComPtr<INoteServer> server = Activate();
  ASSERT_TRUE(server);
  uint32_t session = 0;
  EXPECT_EQ(LogIn(server.Get(), Machine("alice"), 0, &session), kNsDone);
  // alice logs in and posts from kHere while the crowder still holds all its connections.
  EXPECT_EQ(quillet::testing::WireRequest(service, post, platform::InetAddr(kHere)).status, kStatusOk);
  // The trickler stops before the sockets it writes to are closed.
  stop = true;
  trickler.join();
  for (int s : requests) platform::CloseSocket(s);
  for (int s : objects) platform::CloseSocket(s);

  // Retries until a post whose source is the crowder is accepted again.
  EXPECT_TRUE(platform::testing::WaitFor(
      [&] { return quillet::testing::WireRequest(service, post, crowder).status == kStatusOk; }))
      << "the crowding host is served again once it lets go";
  std::string log = Log();
  for (const std::string line :
       {"[QueueConnection()] Refused connections from 10.77.3.1: 8 connections from one address already open.\r\n",
        "[ObjectRpcServer()] Refused object connections from 10.77.3.1: 8 from one address already open.\r\n"}) {
    size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    // A second search starting just past the first match must find nothing, so each refusal is
    // logged exactly once.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "logged once: " << line;
  }
}

// Activation at an address with no host answers RPC_S_SERVER_UNAVAILABLE rather than a pointer.
TEST_F(NoteServerRemoteTest, UnreachableHostIsReportedAtOnce) {
  ComPtr<INoteServer> server;
  EXPECT_EQ(platform::CoCreateInstanceEx(platform::GuidOf(kClsidNoteServer), "10.77.0.99", INoteServer::kIid,
                                         reinterpret_cast<void**>(server.Receive())),
            platform::RPC_S_SERVER_UNAVAILABLE);
}

}  // namespace
