/*
 * Tests CNoteServer against a database fixture and a FakeNet that records each datagram the server
 * sends instead of sending it. SetUp attaches storage and network before creating the object, logs
 * the default administrator in through the admin console and keeps that session in admin_. It then
 * clears the recorded datagrams, so each test sees only its own. TearDown releases the object
 * before Detach. Tests check each call's HRESULT and result code, then look at the database, the
 * sent datagrams and the log; ScopedCallerAddress sets the address a call appears to come from.
 */
#include "server/com/note_server.h"

#include <atomic>
#include <functional>
#include <thread>

#include "platform/com/call_context.h"
#include "platform/com/com_ptr.h"
#include "platform/com/task_memory.h"
#include "platform/net/ipv4.h"
#include "platform/testing/child_process.h"
#include "server/com/login_guard.h"
#include "server/engine/testing/fake_net.h"
#include "server/storage/testing/database_fixture.h"
#include "shared/crypto/password_cipher.h"
#include "tests/support/client_machine.h"

namespace {

ClientMachine Machine(const std::string& user, const std::string& machine = "pc1", const std::string& password = "") {
  return quillet::testing::TestClientMachine(user, machine, platform::InetAddr("10.0.0.7"), password);
}

TeamquillName Group(const std::string& name) {
  TeamquillName g;
  g.set_szNoteGroupName(name);
  return g;
}

class NoteServerTest : public DatabaseTest {
 protected:
  // The order matters: the object's calls fail with E_FAIL until Attach has handed over the stores
  // and network, so Attach comes before the object and the administrator login that every
  // administrative call below relies on.
  void SetUp() override {
    DatabaseTest::SetUp();
    CNoteServer::Attach(*db_, net_);
    server_ = platform::ComPtr<CNoteServer>(new CNoteServer);
    ASSERT_EQ(LogIn(Machine("Administrator", "testpc", EncryptPassword("Vesta")), 1, &admin_), kNsDone);
    // The administrator's login sent a probe; clearing here keeps SentTo() limited to what the
    // test itself caused.
    net_.Clear();
  }
  void TearDown() override {
    // Releasing the object first means no reference outlives the stores that Detach takes back.
    server_ = {};
    CNoteServer::Detach();
    DatabaseTest::TearDown();
  }
  // Logs in and gives the result code (or the HRESULT when it failed
  // without one); *session gets the login's session identifier.
  uint32_t LogIn(const ClientMachine& m, int32_t admin = 0, uint32_t* session = nullptr) {
    ClientConfig config;
    // Both start at values a successful Login overwrites: the code's all-ones start stands out if
    // the code is never set, and id starts at 1 so a failed login must actively write 0.
    uint32_t code = 0xFFFFFFFF, id = 1;
    const platform::HRESULT hr = server_->Login(&m, admin, &config, &code, &id);
    // A session identifier of 0 means no session, so a nonzero id must come exactly with S_OK.
    EXPECT_EQ(id != 0, hr == platform::S_OK);
    if (session) *session = id;
    return code;
  }
  // Renders each recorded datagram as destination and message id, e.g. "group:205" for the
  // multicast probe.
  std::vector<std::string> SentTo() {
    std::vector<std::string> lines;
    for (const FakeNet::Sent& s : net_.sent()) lines.push_back(s.to + ":" + std::to_string(s.datagram.id()));
    return lines;
  }

  FakeNet net_;
  platform::ComPtr<CNoteServer> server_;
  uint32_t admin_ = 0;  // the default administrator's session
};

TEST_F(NoteServerTest, LoginAddsUnknownUsersAndChecksAdministrators) {
  // Set before ann's first login so that her newly created record shows whether new users copy the
  // default flags.
  CServerConfig::WriteFlag(server_value::kDefAlwaysOnTop, true);
  EXPECT_EQ(LogIn(Machine("ann")), kNsDone);
  ClientRecord ann;
  ASSERT_EQ(db_->clients().FindNoteClient("ann", "pc1", &ann), CNoteClientList::kClientOk);
  EXPECT_EQ(ann.config().bAdminPriv(), 0u);
  EXPECT_EQ(ann.config().AlwaysOnTop(), 1u) << "new users take the Def_ settings";
  EXPECT_GT(ann.last_login(), 0);
  // Only one entry, because SetUp cleared the administrator's probe.
  EXPECT_EQ(SentTo(), std::vector<std::string>{"group:205"}) << "every login ends with the multicast probe";
  // The probe carries the address of the login it announces.
  EXPECT_EQ(ReceivedDatagram<ProbeDatagram>(net_.sent()[0].datagram.bytes()).address(),
            platform::InetAddr("10.0.0.7"));
  // User and machine names match regardless of case, so this is ann's existing login.
  EXPECT_EQ(LogIn(Machine("ANN", "PC1")), kNsAlreadyLoggedIn);

  // With the console flag set, an unknown user is refused rather than auto-added, a known
  // non-administrator is refused, and a password one character longer or shorter than the right
  // one fails alike.
  EXPECT_EQ(LogIn(Machine("bob"), 1), kNsUnknownUser) << "the admin console adds nobody";
  EXPECT_EQ(LogIn(Machine("ann", "pc1", EncryptPassword("x")), 1), kNsNotAdministrator);
  EXPECT_EQ(LogIn(Machine("Administrator", "testpc", EncryptPassword("Vesta")), 1), kNsAlreadyLoggedIn);
  EXPECT_EQ(LogIn(Machine("Administrator", "testpc", EncryptPassword("Vesta!!")), 1), kNsWrongPassword);
  EXPECT_EQ(LogIn(Machine("Administrator", "testpc", EncryptPassword("Vest")), 1), kNsWrongPassword);

  // With auto-add off, even an ordinary login of an unknown user is refused.
  CServerConfig::WriteFlag(server_value::kUserAutoAdd, false);
  EXPECT_EQ(LogIn(Machine("cid")), kNsUnknownUser);
}

TEST_F(NoteServerTest, StaleSessionChangesNothing) {
  uint32_t code = 0;
  ClientMachine ann = Machine("ann");
  TeamquillName staff = Group("staff");
  // Only the administrator is logged in, so admin_ + 1 is an identifier nobody holds; 0 is never a
  // session.
  EXPECT_EQ(server_->AddGroup(&ann, admin_ + 1, &staff, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsWrongSession);
  EXPECT_EQ(server_->AddNoteClient(&ann, 0, &code), platform::E_FAIL);
  EXPECT_EQ(server_->DeleteAllClients(7, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsWrongSession);
  std::vector<uint8_t> names;
  EXPECT_EQ(db_->groups().CopyAllGroups(&names), 0u);
  // The one client is the administrator from SetUp.
  EXPECT_EQ(db_->clients().NumNoteClients(), 1);
}

TEST_F(NoteServerTest, Groups) {
  ClientMachine m = Machine("ann");
  uint32_t code = 0;
  TeamquillName staff = Group("staff"), upper = Group("STAFF"), empty = Group(""), none = Group("none");
  EXPECT_EQ(server_->AddGroup(&m, admin_, &staff, &code), platform::S_OK);
  EXPECT_EQ(code, kNsGroupAdded);
  // Group names compare without regard to case, so "STAFF" collides with "staff".
  EXPECT_EQ(server_->AddGroup(&m, admin_, &upper, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsGroupExists);
  EXPECT_EQ(server_->AddGroup(&m, admin_, &empty, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsGroupRequestRefused);
  EXPECT_EQ(server_->DeleteGroup(&m, admin_, &none, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsNoSuchGroup);

  // Logging ann in gives the server an address to notify when her subscriptions change.
  LogIn(m);
  // The administrator's session may change another user's subscriptions.
  EXPECT_EQ(server_->UserGroupSubscribe(&m, &staff, admin_, &code), platform::S_OK);
  EXPECT_EQ(server_->UserGroupSubscribe(&m, &none, admin_, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsNoSuchGroup);
  EXPECT_EQ(SentTo().back(), "10.0.0.7:207") << "the subscriber re-reads its groups";
  // Deleting by "STAFF" removes "staff", and with it every user's subscription to it.
  EXPECT_EQ(server_->DeleteGroup(&m, admin_, &upper, &code), platform::S_OK);
  EXPECT_EQ(code, kNsGroupDeleted);
  std::vector<uint8_t> names;
  int count = -1;
  db_->clients().GetSubscribedGroups("ann", "pc1", &names, &count);
  EXPECT_EQ(count, 0) << "a deleted group leaves every user";

  // The results are not checked; the loop only has to fill the group list so that the next add is
  // refused.
  for (int i = 0; i < 500; ++i) {
    TeamquillName g = Group("g" + std::to_string(i));
    server_->AddGroup(&m, admin_, &g, &code);
  }
  TeamquillName more = Group("more");
  EXPECT_EQ(server_->AddGroup(&m, admin_, &more, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsGroupListFull);
  EXPECT_EQ(server_->DeleteAllGroups(admin_, &code), platform::S_OK);
  EXPECT_EQ(code, kNsGroupDeleted);
}

TEST_F(NoteServerTest, UsersAndTheirConfiguration) {
  ClientMachine bob = Machine("bob", "pc2", EncryptPassword("pw"));
  bob.set_AdminPriv(1);
  uint32_t code = 0;
  EXPECT_EQ(server_->AddNoteClient(&bob, admin_, &code), platform::S_OK);
  // A second add of the same user and machine is refused.
  EXPECT_EQ(server_->AddNoteClient(&bob, admin_, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsUserNotAdded);

  ClientConfig* config = nullptr;
  // The configuration comes back in task memory that the caller frees with CoTaskMemFree.
  ASSERT_EQ(server_->GetClientCfg(&bob, admin_, &config, &code), platform::S_OK);
  EXPECT_EQ(code, kNsConfigDone);
  EXPECT_EQ(config->bAdminPriv(), 1u);
  // An administrator's session is shown the stored encrypted password.
  EXPECT_EQ(config->szUserPassword(), EncryptPassword("pw")) << "a 16-digit password";
  config->set_AlwaysOnTop(1);
  // An administrator's session may also take rights away, unlike a user's own session further
  // down.
  config->set_bAdminPriv(0);
  EXPECT_EQ(server_->SetClientCfg(&bob, admin_, config, &code), platform::S_OK);
  platform::CoTaskMemFree(config);
  ASSERT_EQ(server_->GetClientCfg(&bob, admin_, &config, &code), platform::S_OK);
  EXPECT_EQ(config->AlwaysOnTop(), 1u);
  platform::CoTaskMemFree(config);
  ClientMachine ghost = Machine("ghost");
  // On failure the out pointer is left null, so nothing needs freeing.
  EXPECT_EQ(server_->GetClientCfg(&ghost, admin_, &config, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsUnknownUser);
  EXPECT_EQ(config, nullptr);

  // A 48-character password text fills the configuration's field whole.
  ClientMachine carl = Machine("carl", "pc3", EncryptPassword(std::string(20, 'c')));
  server_->AddNoteClient(&carl, admin_, &code);
  ASSERT_EQ(server_->GetClientCfg(&carl, admin_, &config, &code), platform::S_OK);
  EXPECT_EQ(config->szUserPassword(), EncryptPassword(std::string(20, 'c')));
  platform::CoTaskMemFree(config);

  // Logged in so that deleting bob must also end his login and tell his machine.
  LogIn(bob);
  EXPECT_EQ(server_->DeleteNoteClient(&bob, admin_, &code), platform::S_OK);
  EXPECT_FALSE(db_->clients().IsLoggedIn("bob", "pc2"));
  EXPECT_EQ(SentTo().back(), "10.0.0.7:206") << "a deleted user's client drops its session";
  EXPECT_EQ(server_->DeleteNoteClient(&bob, admin_, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsUserNotDeleted);
  // Removes every record, the administrator's included, so no client remains.
  EXPECT_EQ(server_->DeleteAllClients(admin_, &code), platform::S_OK);
  EXPECT_EQ(db_->clients().NumNoteClients(), 0);
}

TEST_F(NoteServerTest, PreferencesArchiveAndNetworkInformation) {
  GrpServerPrefs* prefs = nullptr;
  ASSERT_EQ(server_->GetServerPrefs(&prefs), platform::S_OK);
  // The limit in a fresh configuration; changing the returned copy does nothing until
  // SetServerPrefs.
  EXPECT_EQ(prefs->dwMaxNoteArch(), 3000u);
  prefs->set_dwMaxNoteArch(50);
  platform::VARIANT a, b;
  platform::VariantInit(&a);
  // TestStub fills the archive with 100 notes, more than the limit about to be set.
  EXPECT_EQ(server_->TestStub(&a, &b), platform::S_OK);
  EXPECT_EQ(db_->archive().NumNotes(), 100);
  EXPECT_EQ(server_->SetServerPrefs(prefs), platform::S_OK);
  platform::CoTaskMemFree(prefs);
  EXPECT_EQ(db_->archive().NumNotes(), 50) << "a lower limit applies at once";

  uint32_t code = 1;
  platform::Variant header, text, groups, users;
  // Note 199 is still in the archive after trimming to 50.
  ASSERT_EQ(server_->GetNoteArchDetail(admin_, 199, header.Receive(), text.Receive(), groups.Receive(),
                                       users.Receive(), &code),
            platform::S_OK);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(platform::ReadByteArrayVariant(header.value(), &bytes), platform::S_OK);
  EXPECT_EQ(bytes.size(), 111u);
  ASSERT_EQ(platform::ReadByteArrayVariant(groups.value(), &bytes), platform::S_OK);
  // An 8-byte start followed by twenty 30-byte name fields, so the last field begins at 8 + 19 *
  // 30 = 578.
  EXPECT_EQ(bytes.size(), 8u + 20 * 30);
  EXPECT_EQ(platform::GetTextField(bytes, 8 + 19 * 30, 30), "TestGroup_020");
  ASSERT_EQ(platform::ReadByteArrayVariant(text.value(), &bytes), platform::S_OK);
  EXPECT_EQ(bytes.size(), 508u);
  // The note's text begins after the first 8 bytes.
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 20), "AAAAA AAAA A");
  EXPECT_EQ(server_->DeleteNoteArchive(admin_, 199, &code), platform::S_OK);
  // Deleting the same note twice fails, and so does reading its details afterwards.
  EXPECT_EQ(server_->DeleteNoteArchive(admin_, 199, &code), platform::E_FAIL);
  EXPECT_EQ(server_->GetNoteArchDetail(admin_, 199, header.Receive(), text.Receive(), groups.Receive(),
                                       users.Receive(), &code),
            platform::E_FAIL);

  // Loads the network settings from the configuration so GetServerNetInfo reports them.
  CServerConfig::ReadNetworkSettings();
  SrvInfo* info = nullptr;
  ASSERT_EQ(server_->GetServerNetInfo(&info, &code), platform::S_OK);
  EXPECT_EQ(info->SrvConPort(), 50782);
  EXPECT_EQ(info->SrvUdpPort(), 51873);
  EXPECT_EQ(info->MCastHops(), 50);
  platform::CoTaskMemFree(info);
}

TEST_F(NoteServerTest, CallsAfterTheServerStoppedFail) {
  CNoteServer::Detach();
  ClientMachine m = Machine("ann");
  ClientConfig config;
  uint32_t code = 0, session = 0;
  // With the stores taken back, Login fails before touching them, so no client is added.
  EXPECT_EQ(server_->Login(&m, 0, &config, &code, &session), platform::E_FAIL);
  EXPECT_EQ(db_->clients().NumNoteClients(), 1);
}

TEST_F(NoteServerTest, EachLoginHasItsOwnSessionAndOnlyItsRights) {
  uint32_t ann = 0, bob = 0, code = 0;
  ClientMachine ann_pc = Machine("ann"), bob_pc = Machine("bob", "pc2");
  // Both are ordinary users; each login gets a session distinct from the others and from the
  // administrator's.
  ASSERT_EQ(LogIn(ann_pc, 0, &ann), kNsDone);
  ASSERT_EQ(LogIn(bob_pc, 0, &bob), kNsDone);
  EXPECT_NE(ann, bob);
  EXPECT_NE(ann, admin_);

  // Administrative methods: a user's session is refused with 2011 (no
  // renewal), an identifier nobody holds with 2000.
  TeamquillName staff = Group("staff");
  // Calls that act on another user (bob, the administrator) count as administrative here, just
  // like the group, client and archive methods.
  ClientMachine cid = Machine("cid", "pc3"), administrator = Machine("Administrator", "testpc");
  platform::VARIANT h, t, g, u;
  struct Case {
    const char* method;
    std::function<platform::HRESULT(uint32_t)> call;
  } cases[] = {
      {"AddGroup", [&](uint32_t id) { return server_->AddGroup(&ann_pc, id, &staff, &code); }},
      {"DeleteGroup", [&](uint32_t id) { return server_->DeleteGroup(&ann_pc, id, &staff, &code); }},
      {"DeleteAllGroups", [&](uint32_t id) { return server_->DeleteAllGroups(id, &code); }},
      {"AddNoteClient", [&](uint32_t id) { return server_->AddNoteClient(&cid, id, &code); }},
      {"DeleteNoteClient", [&](uint32_t id) { return server_->DeleteNoteClient(&bob_pc, id, &code); }},
      {"DeleteAllClients", [&](uint32_t id) { return server_->DeleteAllClients(id, &code); }},
      {"DeleteNoteArchive", [&](uint32_t id) { return server_->DeleteNoteArchive(id, 1, &code); }},
      {"GetNoteArchDetail", [&](uint32_t id) { return server_->GetNoteArchDetail(id, 1, &h, &t, &g, &u, &code); }},
      {"LogOut of another", [&](uint32_t id) { return server_->LogOut(&bob_pc, id, &code); }},
      {"SetClientCfg of another", [&](uint32_t id) {
         ClientConfig c;
         c.set_bAdminPriv(1);
         return server_->SetClientCfg(&bob_pc, id, &c, &code);
       }},
      {"GetClientCfg of another", [&](uint32_t id) {
         ClientConfig* c = nullptr;
         return server_->GetClientCfg(&administrator, id, &c, &code);
       }},
      {"UserGroupSubscribe of another", [&](uint32_t id) { return server_->UserGroupSubscribe(&bob_pc, &staff, id, &code); }},
  };
  for (const Case& c : cases) {
    code = 0;
    // A live but non-administrator session is refused as not administrator.
    EXPECT_EQ(c.call(ann), platform::E_FAIL) << c.method;
    EXPECT_EQ(code, kNsNotAdministrator) << c.method;
    code = 0;
    // An identifier nobody holds is refused for its session before any rights check.
    EXPECT_EQ(c.call(0x5EED), platform::E_FAIL) << c.method;
    EXPECT_EQ(code, kNsWrongSession) << c.method;
  }
  std::vector<uint8_t> names;
  EXPECT_EQ(db_->groups().CopyAllGroups(&names), 0u);
  // Administrator, ann and bob; cid was never added and bob was neither deleted nor logged out.
  EXPECT_EQ(db_->clients().NumNoteClients(), 3);
  EXPECT_TRUE(db_->clients().IsLoggedIn("bob", "pc2"));

  // A user changes their own preferences, never their rights, and is not
  // shown the stored password.
  ClientConfig wish;
  wish.set_AlwaysOnTop(1);
  wish.set_bAdminPriv(1);
  wish.set_CanChangePrefs(1);
  // The call succeeds, but only the preference is stored; the admin-privilege bit is dropped.
  EXPECT_EQ(server_->SetClientCfg(&ann_pc, ann, &wish, &code), platform::S_OK);
  ClientRecord stored;
  ASSERT_EQ(db_->clients().FindNoteClient("ann", "pc1", &stored), CNoteClientList::kClientOk);
  EXPECT_EQ(stored.config().AlwaysOnTop(), 1u);
  EXPECT_EQ(stored.config().bAdminPriv(), 0u);
  ClientConfig* own = nullptr;
  // An administrator's session may read ann's configuration; her own session, below, gets it
  // without the password.
  ASSERT_EQ(server_->GetClientCfg(&ann_pc, admin_, &own, &code), platform::S_OK);
  platform::CoTaskMemFree(own);
  ASSERT_EQ(server_->GetClientCfg(&ann_pc, ann, &own, &code), platform::S_OK);
  EXPECT_EQ(own->szUserPassword(), "");
  platform::CoTaskMemFree(own);
  // kNsNoSuchGroup rather than a session error shows that ann's own session was accepted for her
  // own subscription.
  EXPECT_EQ(server_->UserGroupSubscribe(&ann_pc, &staff, ann, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsNoSuchGroup) << "past the session check";
  EXPECT_EQ(server_->LogOut(&ann_pc, ann, &code), platform::S_OK);
  EXPECT_FALSE(db_->clients().IsLoggedIn("ann", "pc1"));
  // After LogOut the same identifier is no longer a session.
  EXPECT_EQ(server_->CheckForNotes(&ann_pc, ann, &code), platform::E_FAIL) << "a session ends with its login";
  EXPECT_EQ(code, kNsWrongSession);
}

TEST_F(NoteServerTest, CallsWithoutSessionAreServedOnlyWhereAnAdministratorIsLoggedIn) {
  GrpServerPrefs prefs;
  // A limit of 0 would empty the archive if the call were served.
  prefs.set_dwMaxNoteArch(0);
  platform::VARIANT a, b;
  platform::VariantInit(&a);
  {
    platform::ScopedCallerAddress stranger(platform::InetAddr("10.0.0.66"));
    // Neither call takes a session, so each is served only when an administrator's login comes
    // from the caller's address, and none does from 10.0.0.66.
    EXPECT_EQ(server_->SetServerPrefs(&prefs), platform::E_FAIL);
    EXPECT_EQ(server_->TestStub(&a, &b), platform::E_FAIL);
  }
  // Neither refused call changed anything: the limit is still the default and the archive is still
  // empty.
  EXPECT_EQ(CServerConfig::MaxArchNotes(), kDefaultMaxArchNotes);
  EXPECT_EQ(db_->archive().NumNotes(), 0);
  EXPECT_NE(Log().find("[SetServerPrefs()] Refused, no administrator logged in from 10.0.0.66."), std::string::npos);
  EXPECT_NE(Log().find("[TestStub()] Refused, no administrator logged in from 10.0.0.66."), std::string::npos);

  platform::ScopedCallerAddress console(platform::InetAddr("10.0.0.66"));
  ASSERT_EQ(LogIn(Machine("Administrator", "testpc", EncryptPassword("Vesta")), 1), kNsAlreadyLoggedIn);
  EXPECT_EQ(server_->TestStub(&a, &b), platform::S_OK);
  EXPECT_EQ(db_->archive().NumNotes(), 100);
}

TEST_F(NoteServerTest, ALoginTakesItsCallersAddressAndTakesOverOnlyFromAMachineThatNoLongerAnswers) {
  const uint32_t here = platform::InetAddr("10.0.0.7"), there = platform::InetAddr("10.0.0.9");
  ASSERT_EQ(LogIn(Machine("ann")), kNsDone);
  uint32_t address = 0;
  {
    // A remote caller's address is the connection's, not what it wrote.
    platform::ScopedCallerAddress elsewhere(there);
    ASSERT_EQ(LogIn(Machine("bob", "pc2")), kNsDone);
    ASSERT_TRUE(db_->clients().GetLoginAddress("bob", "pc2", &address));
    EXPECT_EQ(address, there);
  }

  // ann's machine answers the ping: the login from elsewhere is refused.
  uint32_t session = 1;
  std::atomic<bool> done = false;
  // Stands in for ann's machine: when the server pings her stored address, it marks her seen alive
  // so the server treats that machine as still answering.
  std::thread answer([&] {
    while (!done) {
      for (const FakeNet::Sent& sent : net_.sent())
        if (sent.to == "10.0.0.7" && sent.datagram.id() == kMsgPing) {
          db_->clients().SeenAlive("ann", "pc1", 0, 0);
          return;
        }
      std::this_thread::yield();
    }
  });
  {
    platform::ScopedCallerAddress elsewhere(there);
    // Login blocks waiting for that answer while the thread supplies it; with the old machine
    // answering, the new address is refused and gets session 0.
    EXPECT_EQ(LogIn(Machine("ann"), 0, &session), kNsAlreadyLoggedIn);
    EXPECT_EQ(session, 0u) << "refused";
  }
  // Stops the thread even if it never saw a ping, so join cannot hang.
  done = true;
  answer.join();
  // The refused login left the stored address unchanged.
  ASSERT_TRUE(db_->clients().GetLoginAddress("ann", "pc1", &address));
  EXPECT_EQ(address, here);
  EXPECT_NE(Log().find("[Login()] Refused login of user ann on machine pc1 from 10.0.0.9, logged in from 10.0.0.7"),
            std::string::npos);

  // Nobody answers any more (the machine's address changed): it takes over.
  platform::ScopedCallerAddress elsewhere(there);
  EXPECT_EQ(LogIn(Machine("ann"), 0, &session), kNsAlreadyLoggedIn);
  EXPECT_NE(session, 0u);
  ASSERT_TRUE(db_->clients().GetLoginAddress("ann", "pc1", &address));
  EXPECT_EQ(address, there);
}

TEST_F(NoteServerTest, AdministratorPasswordGuessesAreLoggedAndHeldBack) {
  const ClientMachine wrong = Machine("Administrator", "testpc", EncryptPassword("guess"));
  const ClientMachine right = Machine("Administrator", "testpc", EncryptPassword("Vesta"));
  {
    platform::ScopedCallerAddress guesser(platform::InetAddr("10.0.0.13"));
    // The allowed number of wrong guesses each returns a plain wrong-password result.
    for (uint32_t i = 0; i < CLoginGuard::kFreeFailures; ++i) EXPECT_EQ(LogIn(wrong, 1), kNsWrongPassword);
    // Once held back, this address is refused without the password being looked at.
    EXPECT_EQ(LogIn(right, 1), kNsWrongPassword) << "held back: not even checked";
  }
  EXPECT_NE(Log().find("[Login()] Failed administrator login of user Administrator on machine testpc from 10.0.0.13."),
            std::string::npos);
  EXPECT_NE(Log().find("[Login()] Administrator logins from 10.0.0.13 refused for 1 s after repeated failures."),
            std::string::npos);
  platform::ScopedCallerAddress console(platform::InetAddr("10.0.0.14"));
  // The hold is per address: the same administrator from another address still logs in.
  EXPECT_EQ(LogIn(right, 1), kNsAlreadyLoggedIn) << "the administrator elsewhere still gets in";
}

}  // namespace
