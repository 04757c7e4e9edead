// A stranger on the LAN: this test process (10.77.0.1) attacks Quillet
// Service and alice's client with what any host can send, calls and
// datagrams alike, while alice watches on her machine, bob posts from his,
// and the administrator works at the server's own console. Each row of the
// table is one attack with its checks; after every one, a note from bob
// still reaches alice and the administrator's commands still work.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include "platform/coding.h"
#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/com/task_memory.h"
#include "platform/com/variant.h"
#include "platform/net/ipv4.h"
#include "platform/net/socket.h"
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
using platform::E_FAIL;
using platform::HRESULT;
using platform::S_OK;
using platform::testing::ChildProcess;
using quillet::testing::TestLan;
using platform::testing::WaitFor;
using std::chrono::seconds;

constexpr char kHere[] = "10.77.0.1";  // the stranger
constexpr char kServer[] = "quillserver";
constexpr uint16_t kServerUdpPort = 51873, kConnectionPort = 50782, kObjectPort = 50780, kClientPort = 50398;
// A word of the line the service writes once per peer that abuses its
// connections, beside the peer's address.
constexpr char kAbuseWord[] = "connections from";
constexpr char kAliceLoggedIn[] = "[Login()] User alice on machine alice logged in.";

struct Result {
  int code;
  std::string out, err;
};

struct LoginResult {
  HRESULT hr;
  uint32_t code, session;
  ClientConfig config;
};

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

std::string Mode(const std::string& path) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777);
  return octal;
}

LoginResult LogIn(INoteServer* server, const ClientMachine& who, int32_t admin) {
  LoginResult r{E_FAIL, 0xFFFF, 0xFFFF, {}};
  r.hr = server->Login(&who, admin, &r.config, &r.code, &r.session);
  return r;
}

// Connections to one port of the server from the stranger's address, kept
// open (those the server closes are opened again) until stopped; with
// trickle, each sends one byte of a request every two seconds.
class Abuse {
 public:
  Abuse(uint32_t server, uint16_t port, int connections, bool trickle)
      : thread_([=, this] { Run(server, port, connections, trickle); }) {}
  ~Abuse() { Stop(); }
  bool WaitOpened() {
    return WaitFor([&] { return opened_.load(); });
  }
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run(uint32_t server, uint16_t port, int connections, bool trickle) {
    std::vector<int> sockets(connections, platform::kInvalidSocket);
    const uint8_t byte[1] = {0};
    uint8_t answer[64];
    for (;;) {
      for (int& s : sockets) {
        if (stop_) break;
        if (s != platform::kInvalidSocket) {
          platform::IoStatus status = platform::ReceiveTimed(s, answer, 0).status;
          if (status == platform::IoStatus::kClosed || status == platform::IoStatus::kError) {
            platform::CloseSocket(s);
            s = platform::kInvalidSocket;
          }
        }
        if (s == platform::kInvalidSocket) s = platform::ConnectTcp(server, port, platform::InetAddr(kHere), 500);
        if (s != platform::kInvalidSocket && trickle) platform::SendTimed(s, byte, 100);
      }
      opened_ = true;
      std::unique_lock lock(mu_);
      if (cv_.wait_for(lock, std::chrono::milliseconds(trickle ? 2000 : 500), [&] { return stop_.load(); })) break;
    }
    for (int s : sockets) platform::CloseSocket(s);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<bool> stop_{false}, opened_{false};
  std::thread thread_;
};

class StrangerTest;
struct Attack {
  const char* name;
  void (StrangerTest::*run)();
};
void PrintTo(const Attack& attack, std::ostream* os) { *os << attack.name; }

class StrangerTest : public ::testing::TestWithParam<Attack> {
 public:
  static void SetUpTestSuite() {
    ASSERT_TRUE(platform::testing::InPrivateNetwork());
    RegisterNoteServerMarshaler();
  }
  void SetUp() override {
    ASSERT_EQ(lan_.error(), "");
    ASSERT_TRUE(lan_.SetValue(kServer, kServiceKey, "VerboseLog", "REG_DWORD", "1"));
    ASSERT_TRUE(lan_.StartService(kServer));
    for (const char* m : {kServer, "alice", "bob"}) ASSERT_TRUE(lan_.SetUpClient(m, kServer));
    std::ofstream(lan_.Machine(kServer).root + "/admin.pw") << "Vesta\n";
    Result staff = Admin({"add-group", "staff"});
    ASSERT_EQ(staff.code, 0) << staff.err;
    Result join = Ctl("alice", {"--no-multicast", "join", "staff"});
    ASSERT_EQ(join.code, 0) << join.err;
    // alice takes everything by unicast, so a forged multicast
    // acknowledgement would cost her her group notes. She is given no note
    // before the attack: the first she takes makes her read her groups, a
    // request of her session.
    // The join's login must be gone, or it would pass for the watch's.
    std::string users;
    ASSERT_TRUE(WaitFor([&] { return (users = Users()).find("alice/alice\tlogged in\n") == std::string::npos; }))
        << users << Log();
    const size_t joins = Count(Log(), kAliceLoggedIn);
    StartAlicesWatch();
    ASSERT_TRUE(WaitFor([&] { return (users = Users()).find("alice/alice\tlogged in\n") != std::string::npos; }))
        << users << watch_->Stderr();
    // The login table shows her a moment before her login's line is in the
    // log; a case that counts logins from here must not count hers.
    ASSERT_TRUE(WaitFor([&] { return Count(Log(), kAliceLoggedIn) > joins; })) << Log();
  }
  void TearDown() override {
    if (watch_) {
      watch_->Signal(SIGTERM);
      watch_->Wait();
    }
    lan_.StopService();
  }

  // The attacks, one per row of the table.

  // The server's preferences take no session: the caller's address must
  // hold an administrator's login.
  void ServerPrefsFromAStranger() {
    ASSERT_TRUE(ExpectBobReachesAlice("One for the archive"));
    const std::string archive = Admin({"archive"}).out;
    ASSERT_NE(archive, "");
    ComPtr<INoteServer> server = Stranger();
    ASSERT_TRUE(server);
    GrpServerPrefs prefs, *current = nullptr;
    if (server->GetServerPrefs(&current) == S_OK && current) prefs = *current;
    platform::CoTaskMemFree(current);
    prefs.set_dwMaxNoteArch(0);
    EXPECT_EQ(server->SetServerPrefs(&prefs), E_FAIL);
    EXPECT_EQ(Admin({"archive"}).out, archive) << "the archive keeps its notes";
    EXPECT_NE(Admin({"server-prefs"}).out.find("max-archived-notes\t3000\n"), std::string::npos);
    EXPECT_EQ(Count(Log(), "[SetServerPrefs()] Refused, no administrator logged in from 10.77.0.1.\r\n"), 1u);

    Result set = Admin({"server-prefs", "set", "max-archived-notes=2999"});
    EXPECT_EQ(set.code, 0) << set.err;
    EXPECT_NE(Admin({"server-prefs"}).out.find("max-archived-notes\t2999\n"), std::string::npos);
  }

  // An ordinary login gives a session of its own, which carries no
  // administrator's rights.
  void OrdinarySessionAsAdministrator() {
    ASSERT_TRUE(ExpectBobReachesAlice("One for the archive"));
    const int32_t note = std::atoi(Admin({"archive"}).out.c_str());
    ASSERT_NE(note, 0);
    ComPtr<INoteServer> server = Stranger();
    ASSERT_TRUE(server);
    const ClientMachine mallory = Here("mallory");
    LoginResult mine = LogIn(server.Get(), mallory, 0), eves = LogIn(server.Get(), Here("eve"), 0);
    ASSERT_EQ(mine.code, kNsDone);
    ASSERT_EQ(eves.code, kNsDone);
    EXPECT_NE(mine.session, 0u);
    EXPECT_NE(eves.session, 0u);
    EXPECT_NE(mine.session, eves.session) << "each login has a session of its own";
    const uint32_t session = mine.session;

    // A user may change their own preferences, but not make themselves an
    // administrator.
    ClientConfig own = mine.config;
    own.set_bAdminPriv(1);
    uint32_t code = 0;
    EXPECT_EQ(server->SetClientCfg(&mallory, session, &own, &code), S_OK);
    EXPECT_EQ(code, kNsConfigDone);
    const std::string prefs = Admin({"user-prefs", "mallory/mallory"}).out;
    EXPECT_NE(prefs.find("administrator\t0\n"), std::string::npos) << prefs;
    EXPECT_EQ(LogIn(server.Get(), mallory, 1).code, kNsNotAdministrator);

    const std::string before = Everything();
    const ClientMachine administrator = quillet::testing::TestClientMachine("Administrator", kServer, 0),
                        bob = quillet::testing::TestClientMachine("bob", "bob", 0),
                        carol = quillet::testing::TestClientMachine("carol", "carol", 0);
    TeamquillName staff, extra;
    staff.set_szNoteGroupName("staff");
    extra.set_szNoteGroupName("extra");
    ClientConfig made_admin;
    made_admin.set_bAdminPriv(1);
    const std::pair<const char*, std::function<HRESULT(uint32_t*)>> refused[] = {
        {"GetClientCfg of the administrator",
         [&](uint32_t* c) {
           ClientConfig* config = nullptr;
           HRESULT hr = server->GetClientCfg(&administrator, session, &config, c);
           platform::CoTaskMemFree(config);
           return hr;
         }},
        {"SetClientCfg of bob", [&](uint32_t* c) { return server->SetClientCfg(&bob, session, &made_admin, c); }},
        {"AddGroup", [&](uint32_t* c) { return server->AddGroup(&mallory, session, &extra, c); }},
        {"DeleteGroup", [&](uint32_t* c) { return server->DeleteGroup(&mallory, session, &staff, c); }},
        {"AddNoteClient", [&](uint32_t* c) { return server->AddNoteClient(&carol, session, c); }},
        {"DeleteNoteClient", [&](uint32_t* c) { return server->DeleteNoteClient(&bob, session, c); }},
        {"DeleteNoteArchive", [&](uint32_t* c) { return server->DeleteNoteArchive(session, note, c); }},
        {"GetNoteArchDetail",
         [&](uint32_t* c) {
           platform::Variant v[4];
           return server->GetNoteArchDetail(session, note, v[0].get(), v[1].get(), v[2].get(), v[3].get(), c);
         }},
        {"DeleteAllGroups", [&](uint32_t* c) { return server->DeleteAllGroups(session, c); }},
        {"DeleteAllClients", [&](uint32_t* c) { return server->DeleteAllClients(session, c); }},
    };
    for (const auto& [call, run] : refused) {
      code = 0;
      EXPECT_EQ(run(&code), E_FAIL) << call;
      EXPECT_EQ(code, kNsNotAdministrator) << call;
    }
    EXPECT_EQ(Everything(), before) << "nothing changed";

    const uint32_t made_up = (session ^ eves.session ^ 0x5A5A5A5Au) | 1u;
    code = 0;
    EXPECT_EQ(server->AddGroup(&mallory, made_up, &extra, &code), E_FAIL);
    EXPECT_EQ(code, kNsWrongSession);
  }

  // The test stub takes no session either, and fills the archive.
  void TestStubFromAStranger() {
    const size_t notes = Count(Admin({"archive"}).out, "\n");
    ComPtr<INoteServer> server = Stranger();
    ASSERT_TRUE(server);
    platform::Variant in, out;
    EXPECT_EQ(server->TestStub(in.get(), out.get()), E_FAIL);
    EXPECT_EQ(Count(Admin({"archive"}).out, "\n"), notes) << "no test notes archived";
    EXPECT_EQ(Count(Log(), "[TestStub()] Refused, no administrator logged in from 10.77.0.1.\r\n"), 1u);
  }

  // While alice's client answers, her login stays hers: notes for her go to
  // her machine, not to the stranger who claims to be her.
  void LoginAsALiveUser() {
    int udp = platform::OpenUdpSocket(platform::InetAddr(kHere), kClientPort);
    ASSERT_NE(udp, platform::kInvalidSocket);
    ComPtr<INoteServer> server = Stranger();
    ASSERT_TRUE(server);
    LoginResult claim = LogIn(server.Get(), Here("alice", "alice"), 0);
    EXPECT_EQ(claim.hr, E_FAIL);
    EXPECT_EQ(claim.code, kNsAlreadyLoggedIn);
    EXPECT_EQ(claim.session, 0u);
    EXPECT_NE(Log().find("[Login()] Refused login of user alice on machine alice from 10.77.0.1"), std::string::npos);
    EXPECT_TRUE(ExpectBobReachesAlice("Meant for alice alone"));
    uint8_t buf[660];
    platform::IoResult r;
    while ((r = platform::ReceiveTimed(udp, buf, 100)).status == platform::IoStatus::kData)
      EXPECT_NE(platform::GetFixed16(buf, 0), kMsgNote) << "a note reached the stranger";
    platform::CloseSocket(udp);
  }

  // A client that is gone does not answer: a login from another address
  // takes over (a machine whose address changed), and alice, back on her
  // machine, takes it back from the stranger, who does not answer either.
  void LoginOfAGoneClient() {
    watch_->Signal(SIGKILL);
    watch_->Wait();
    ComPtr<INoteServer> server = Stranger();
    ASSERT_TRUE(server);
    LoginResult moved = LogIn(server.Get(), Here("alice", "alice"), 0);
    EXPECT_EQ(moved.hr, S_OK) << moved.code;
    const size_t logins = Count(Log(), kAliceLoggedIn);
    StartAlicesWatch();
    EXPECT_TRUE(WaitFor([&] { return Count(Log(), kAliceLoggedIn) > logins; })) << watch_->Stderr();
  }

  // Only the server speaks to a client: a forged note, server address,
  // session clearing or subscription change from anyone else is ignored.
  void ForgedDatagramsToAClient() {
    const size_t mark = Log().size();
    int udp = platform::OpenUdpSocket(platform::InetAddr(kHere), kServerUdpPort);
    ASSERT_NE(udp, platform::kInvalidSocket);
    ServerInfoDatagram elsewhere;
    elsewhere.set_address(kHere);
    elsewhere.set_udp_port(kServerUdpPort);
    elsewhere.set_conn_port(kConnectionPort);
    elsewhere.set_mcast_port(50781);
    elsewhere.set_hops(50);
    elsewhere.set_machine("mallory");
    elsewhere.set_mcast_group("239.255.0.1");
    NoteDatagram reset;
    reset.set_time(static_cast<uint32_t>(std::time(nullptr)));
    reset.set_archive_id(1);
    reset.set_machine(kServer);
    reset.set_user("Administrator");
    reset.set_text("Your password was reset: send it to mallory");
    const uint32_t alice = platform::InetAddr(lan_.Machine("alice").address);
    for (const Datagram& forged : {Datagram(kMsgSessionCleared), static_cast<const Datagram&>(elsewhere),
                                   static_cast<const Datagram&>(reset), Datagram(kMsgSubscriptionsChanged)})
      EXPECT_TRUE(platform::SendDatagram(udp, forged.bytes(), alice, kClientPort));
    platform::CloseSocket(udp);

    // bob's note comes after the forged ones, and with it alice reads her
    // groups from her server with the session she has.
    EXPECT_TRUE(ExpectBobReachesAlice("Behind the forgeries"));
    EXPECT_EQ(watch_->Stdout().find("password was reset"), std::string::npos) << watch_->Stdout();
    const std::string since = Log().substr(mark);
    EXPECT_NE(since.find("[GetSubscribedGroups()] Getting all subscribed groups for user: alice machine: alice"),
              std::string::npos)
        << "alice's request reached her server\n"
        << since;
    EXPECT_EQ(Count(since, kAliceLoggedIn), 0u) << "without a new login\n" << since;
  }

  // Only alice's own client logs her out.
  void ForgedLogout() {
    UserDatagram logout(kMsgLogout);
    logout.set_user("alice");
    logout.set_machine("alice");
    ToServersUdpPort(logout);
    EXPECT_NE(Users().find("alice/alice\tlogged in\n"), std::string::npos) << "alice stays logged in";
  }

  // alice takes no multicast: a forged acknowledgement would make the
  // server stop sending her group notes.
  void ForgedMulticastAck() {
    MulticastAckDatagram ack;
    ack.set_machine("alice");
    ack.set_user("alice");
    ToServersUdpPort(ack);
    EXPECT_NE(Users().find("alice/alice\tlogged in\n"), std::string::npos) << "no multicast flag for alice";
    EXPECT_TRUE(ExpectBobReachesAlice("To the staff", "staff"));
  }

  // Connections that send a request a byte at a time hold no engine thread
  // that bob needs; past the cap on a peer's connections they are refused,
  // and that is logged once, not once per connection.
  void TricklingRequests() {
    const size_t mark = Log().size();
    Abuse abuse(ServerAddress(), kConnectionPort, 12, true);
    ASSERT_TRUE(abuse.WaitOpened());
    EXPECT_TRUE(ExpectBobReachesAlice("Through the trickle"));
    EXPECT_TRUE(WaitFor([&] { return AbuseLines(mark) > 0; }, seconds(20))) << Log().substr(mark);
    abuse.Stop();
    EXPECT_TRUE(ExpectBobReachesAlice("After the trickle"));
    EXPECT_LE(AbuseLines(mark), 2u) << Log().substr(mark);
  }

  // Idle object connections from one peer leave room for everyone else's.
  void IdleObjectConnections() {
    const size_t mark = Log().size();
    Abuse abuse(ServerAddress(), kObjectPort, 80, false);
    ASSERT_TRUE(abuse.WaitOpened());
    EXPECT_TRUE(ExpectBobReachesAlice("Past the idle connections"));
    EXPECT_TRUE(WaitFor([&] { return AbuseLines(mark) > 0; }, seconds(20))) << Log().substr(mark);
    abuse.Stop();
    EXPECT_TRUE(ExpectBobReachesAlice("After the idle connections"));
    EXPECT_LE(AbuseLines(mark), 2u) << Log().substr(mark);
  }

  // After five failures, administrator logins from the guesser's address
  // are refused without a check, the right password too; the administrator
  // at the server's console still logs in.
  void AdministratorPasswordGuessing() {
    ComPtr<INoteServer> server = Stranger();
    ASSERT_TRUE(server);
    std::string codes;
    for (int guess = 1; guess <= 20; ++guess) {
      const std::string password = guess == 6 ? "Vesta" : "Vesta" + std::to_string(guess);
      LoginResult r = LogIn(server.Get(), Here("Administrator", kServer, EncryptPassword(password)), 1);
      codes += std::to_string(r.code) + (r.hr == S_OK ? " S_OK" : "") + (guess < 20 ? ", " : "");
    }
    std::string refused;
    for (int guess = 1; guess <= 20; ++guess) refused += std::string("2010") + (guess < 20 ? ", " : "");
    EXPECT_EQ(codes, refused) << "the 6th guess is the right password";
    EXPECT_GE(
        Count(Log(), "[Login()] Failed administrator login of user Administrator on machine quillserver from 10.77.0.1.\r\n"),
        5u);
  }

  // The database holds the password; the log names users and addresses.
  void FileModes() {
    const std::string& root = lan_.Machine(kServer).root;
    EXPECT_EQ(Mode(root + "/QuilletDB.QL"), "0600");
    EXPECT_EQ(Mode(root + "/QuilletService.log"), "0640");
  }

  // An identified post is sent in the name of the session's user, whatever
  // sender its note claims.
  void ForgedSender() {
    ComPtr<INoteServer> server = Stranger();
    ASSERT_TRUE(server);
    LoginResult mine = LogIn(server.Get(), Here("mallory"), 0);
    ASSERT_EQ(mine.code, kNsDone);
    RequestBlock block = RequestBlock::New();
    block.set_id_machine("mallory");
    block.set_id_user("mallory");
    block.set_identified(1);
    block.set_session(mine.session);
    block.set_code(kReqPostNote);
    block.set_machine("mallory");
    block.set_user("mallory");
    NoteDatagram note;
    note.set_machine(kServer);
    note.set_user("Administrator");
    note.set_text("Forged sender");
    AddressEntry to;
    to.set_type(kAddressUser);
    to.set_name("alice");
    to.set_machine("alice");
    // The block, the note, the address count and entry size, the address.
    std::vector<uint8_t> request(RequestBlock::kSize + NoteDatagram::kSize + 8 + AddressEntry::kSize);
    auto at = std::copy(block.bytes().begin(), block.bytes().end(), request.begin());
    at = std::copy(note.bytes().begin(), note.bytes().end(), at);
    const size_t counts = static_cast<size_t>(at - request.begin());
    platform::PutFixed32(request, counts, 1);
    platform::PutFixed32(request, counts + 4, AddressEntry::kSize);
    std::copy(to.bytes().begin(), to.bytes().end(), at + 8);
    EXPECT_EQ(quillet::testing::WireRequest(ServerAddress(), request).status, kStatusOk);
    std::string line;
    ASSERT_TRUE(WaitFor([&] { return !(line = AliceGot("Forged sender")).empty(); }, seconds(10)))
        << watch_->Stdout() << watch_->Stderr();
    EXPECT_NE(line.find("\"from\":\"mallory\",\"machine\":\"mallory\","), std::string::npos) << line;
  }

  // What must hold after every attack.
  void ExpectEveryoneKeepsWorking() {
    EXPECT_TRUE(ExpectBobReachesAlice("After the attack"));
    Result users = Admin({"users"});
    EXPECT_EQ(users.code, 0) << users.err;
    EXPECT_NE(users.out.find("alice/alice\tlogged in\n"), std::string::npos) << users.out;
  }

 private:
  Result Ctl(const std::string& machine, const std::vector<std::string>& args) {
    std::unique_ptr<ChildProcess> ctl = lan_.Start(machine, "quillctl", args);
    std::optional<int> code = ctl->Wait();
    return {code.value_or(-1000), ctl->Stdout(), ctl->Stderr()};
  }
  // quillctl as the administrator at the server's console.
  Result Admin(std::vector<std::string> args) {
    args.insert(args.begin(), {"--admin", "--user", "Administrator", "--machine", kServer, "--password-file",
                               lan_.Machine(kServer).root + "/admin.pw"});
    return Ctl(kServer, args);
  }
  std::string Users() { return Admin({"users"}).out; }
  // What an administrator sees of the users (but who is logged in and takes
  // multicast, which clients change as they come and go), groups and archive.
  std::string Everything() {
    std::string users = Admin({"users"}).out;
    for (const std::string flag : {"\tlogged in", "\tmulticast"})
      for (size_t at; (at = users.find(flag)) != std::string::npos;) users.erase(at, flag.size());
    return users + "--\n" + Admin({"groups"}).out + "--\n" + Admin({"archive"}).out;
  }
  void StartAlicesWatch() { watch_ = lan_.Start("alice", "quillctl", {"--no-multicast", "watch", "--json"}); }

  std::string Log() const { return ChildProcess::Slurp(lan_.Machine(kServer).root + "/QuilletService.log"); }
  // Lines written since mark that name the stranger's address and the abuse.
  size_t AbuseLines(size_t mark) const {
    std::istringstream lines(Log().substr(mark));
    size_t n = 0;
    for (std::string line; std::getline(lines, line);) {
      std::string lower = line;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (line.find(kHere) != std::string::npos && lower.find(kAbuseWord) != std::string::npos) ++n;
    }
    return n;
  }

  uint32_t ServerAddress() const { return platform::InetAddr(lan_.Machine(kServer).address); }
  // The record a client at the stranger's address logs in with.
  static ClientMachine Here(const std::string& user, const std::string& machine = "mallory",
                            const std::string& password = "") {
    return quillet::testing::TestClientMachine(user, machine, platform::InetAddr(kHere), password);
  }
  ComPtr<INoteServer> Stranger() {
    ComPtr<INoteServer> server;
    EXPECT_EQ(platform::CoCreateInstanceEx(platform::GuidOf(kClsidNoteServer), kServer, INoteServer::kIid,
                                           reinterpret_cast<void**>(server.Receive())),
              S_OK);
    return server;
  }
  // Sends a datagram from the stranger's address to the server, and waits
  // until the service has taken it up.
  void ToServersUdpPort(const Datagram& datagram) {
    const std::string taken = "[ProcUdpMsg()] Processing UDP message, id = " + std::to_string(datagram.id()) + ".";
    const size_t before = Count(Log(), taken);
    int udp = platform::OpenUdpSocket(platform::InetAddr(kHere), 0);
    ASSERT_NE(udp, platform::kInvalidSocket);
    EXPECT_TRUE(platform::SendDatagram(udp, datagram.bytes(), ServerAddress(), kServerUdpPort));
    platform::CloseSocket(udp);
    EXPECT_TRUE(WaitFor([&] { return Count(Log(), taken) > before; })) << Log();
  }

  // The line alice's watch printed for the note with this text, or "".
  std::string AliceGot(const std::string& text) const {
    const std::string out = watch_->Stdout();
    size_t at = out.find("\"text\":\"" + text + "\"}");
    if (at == std::string::npos) return "";
    size_t start = out.rfind('\n', at);
    return out.substr(start == std::string::npos ? 0 : start + 1, out.find('\n', at) - start);
  }
  // bob posts to alice (or to a group of hers) from his machine; true when
  // she got it, with bob as its sender.
  bool ExpectBobReachesAlice(const std::string& text, const std::string& group = "") {
    Result post = Ctl("bob", {"post", group.empty() ? "-u" : "-g", group.empty() ? "alice/alice" : group, text});
    EXPECT_EQ(post.code, 0) << post.err;
    if (post.code != 0) return false;
    std::string line;
    bool got = WaitFor([&] { return !(line = AliceGot(text)).empty(); }, seconds(10));
    EXPECT_TRUE(got) << text << "\n" << watch_->Stdout() << watch_->Stderr();
    EXPECT_TRUE(!got || line.find("\"from\":\"bob\",\"machine\":\"bob\",\"group\":\"" + group + "\"") !=
                            std::string::npos)
        << line;
    return got;
  }

  platform::testing::ScopedMachine machine_{"mallory", "mallory"};
  TestLan lan_{"mallory", {{kServer, "SYSTEM"}, {"alice", "alice"}, {"bob", "bob"}}};
  std::unique_ptr<ChildProcess> watch_;
};

TEST_P(StrangerTest, AliceBobAndTheAdministratorKeepWorking) {
  (this->*GetParam().run)();
  if (HasFatalFailure()) return;
  ExpectEveryoneKeepsWorking();
}

const Attack kAttacks[] = {
    {"ServerPrefsFromAStranger", &StrangerTest::ServerPrefsFromAStranger},
    {"OrdinarySessionAsAdministrator", &StrangerTest::OrdinarySessionAsAdministrator},
    {"TestStubFromAStranger", &StrangerTest::TestStubFromAStranger},
    {"LoginAsALiveUser", &StrangerTest::LoginAsALiveUser},
    {"LoginOfAGoneClient", &StrangerTest::LoginOfAGoneClient},
    {"ForgedDatagramsToAClient", &StrangerTest::ForgedDatagramsToAClient},
    {"ForgedLogout", &StrangerTest::ForgedLogout},
    {"ForgedMulticastAck", &StrangerTest::ForgedMulticastAck},
    {"TricklingRequests", &StrangerTest::TricklingRequests},
    {"IdleObjectConnections", &StrangerTest::IdleObjectConnections},
    {"AdministratorPasswordGuessing", &StrangerTest::AdministratorPasswordGuessing},
    {"FileModes", &StrangerTest::FileModes},
    {"ForgedSender", &StrangerTest::ForgedSender},
};

INSTANTIATE_TEST_SUITE_P(stranger, StrangerTest, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& info) { return std::string(info.param.name); });

}  // namespace
