#include "server/com/note_server.h"

#include "platform/com/com_ptr.h"
#include "platform/com/task_memory.h"
#include "server/engine/testing/fake_net.h"
#include "server/storage/testing/database_fixture.h"
#include "shared/crypto/password_cipher.h"
#include "tests/support/client_machine.h"

namespace {

constexpr uint32_t kSession = 0xABCD1234;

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
  void SetUp() override {
    DatabaseTest::SetUp();
    CNoteServer::Attach(*db_, net_, kSession);
    server_ = platform::ComPtr<CNoteServer>(new CNoteServer);
  }
  void TearDown() override {
    server_ = {};
    CNoteServer::Detach();
    DatabaseTest::TearDown();
  }
  // Logs in and gives the result code (or the HRESULT when it failed
  // without one).
  uint32_t LogIn(const ClientMachine& m, int32_t admin = 0) {
    ClientConfig config;
    uint32_t code = 0xFFFFFFFF, session = 1;
    server_->Login(&m, admin, &config, &code, &session);
    EXPECT_EQ(session, code == kNsDone || code == kNsAlreadyLoggedIn ? kSession : 0u);
    return code;
  }
  std::vector<std::string> SentTo() {
    std::vector<std::string> lines;
    for (const FakeNet::Sent& s : net_.sent()) lines.push_back(s.to + ":" + std::to_string(s.datagram.id()));
    return lines;
  }

  FakeNet net_;
  platform::ComPtr<CNoteServer> server_;
};

TEST_F(NoteServerTest, LoginAddsUnknownUsersAndChecksAdministrators) {
  CServerConfig::WriteFlag(server_value::kDefAlwaysOnTop, true);
  EXPECT_EQ(LogIn(Machine("ann")), kNsDone);
  ClientRecord ann;
  ASSERT_EQ(db_->clients().FindNoteClient("ann", "pc1", &ann), CNoteClientList::kClientOk);
  EXPECT_EQ(ann.config().bAdminPriv(), 0u);
  EXPECT_EQ(ann.config().AlwaysOnTop(), 1u) << "new users take the Def_ settings";
  EXPECT_GT(ann.last_login(), 0);
  EXPECT_EQ(SentTo(), std::vector<std::string>{"group:205"}) << "every login ends with the multicast probe";
  EXPECT_EQ(ReceivedDatagram<ProbeDatagram>(net_.sent()[0].datagram.bytes()).address(),
            platform::InetAddr("10.0.0.7"));
  EXPECT_EQ(LogIn(Machine("ANN", "PC1")), kNsAlreadyLoggedIn);

  EXPECT_EQ(LogIn(Machine("bob"), 1), kNsUnknownUser) << "the admin console adds nobody";
  EXPECT_EQ(LogIn(Machine("ann", "pc1", EncryptPassword("x")), 1), kNsNotAdministrator);
  EXPECT_EQ(LogIn(Machine("Administrator", "testpc", EncryptPassword("Vesta")), 1), kNsDone);
  EXPECT_EQ(LogIn(Machine("Administrator", "testpc", EncryptPassword("Vesta!!")), 1), kNsWrongPassword);
  EXPECT_EQ(LogIn(Machine("Administrator", "testpc", EncryptPassword("Vest")), 1), kNsWrongPassword);

  CServerConfig::WriteFlag(server_value::kUserAutoAdd, false);
  EXPECT_EQ(LogIn(Machine("cid")), kNsUnknownUser);
}

TEST_F(NoteServerTest, StaleSessionChangesNothing) {
  uint32_t code = 0;
  ClientMachine ann = Machine("ann");
  TeamquillName staff = Group("staff");
  EXPECT_EQ(server_->AddGroup(&ann, kSession + 1, &staff, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsWrongSession);
  EXPECT_EQ(server_->AddNoteClient(&ann, 0, &code), platform::E_FAIL);
  EXPECT_EQ(server_->DeleteAllClients(7, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsWrongSession);
  std::vector<uint8_t> names;
  EXPECT_EQ(db_->groups().CopyAllGroups(&names), 0u);
  EXPECT_EQ(db_->clients().NumNoteClients(), 1);
}

TEST_F(NoteServerTest, Groups) {
  ClientMachine m = Machine("ann");
  uint32_t code = 0;
  TeamquillName staff = Group("staff"), upper = Group("STAFF"), empty = Group(""), none = Group("none");
  EXPECT_EQ(server_->AddGroup(&m, kSession, &staff, &code), platform::S_OK);
  EXPECT_EQ(code, kNsGroupAdded);
  EXPECT_EQ(server_->AddGroup(&m, kSession, &upper, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsGroupExists);
  EXPECT_EQ(server_->AddGroup(&m, kSession, &empty, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsGroupRequestRefused);
  EXPECT_EQ(server_->DeleteGroup(&m, kSession, &none, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsNoSuchGroup);

  LogIn(m);
  EXPECT_EQ(server_->UserGroupSubscribe(&m, &staff, kSession, &code), platform::S_OK);
  EXPECT_EQ(server_->UserGroupSubscribe(&m, &none, kSession, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsNoSuchGroup);
  EXPECT_EQ(SentTo().back(), "10.0.0.7:207") << "the subscriber re-reads its groups";
  EXPECT_EQ(server_->DeleteGroup(&m, kSession, &upper, &code), platform::S_OK);
  EXPECT_EQ(code, kNsGroupDeleted);
  std::vector<uint8_t> names;
  int count = -1;
  db_->clients().GetSubscribedGroups("ann", "pc1", &names, &count);
  EXPECT_EQ(count, 0) << "a deleted group leaves every user";

  for (int i = 0; i < 500; ++i) {
    TeamquillName g = Group("g" + std::to_string(i));
    server_->AddGroup(&m, kSession, &g, &code);
  }
  TeamquillName more = Group("more");
  EXPECT_EQ(server_->AddGroup(&m, kSession, &more, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsGroupListFull);
  EXPECT_EQ(server_->DeleteAllGroups(kSession, &code), platform::S_OK);
  EXPECT_EQ(code, kNsGroupDeleted);
}

TEST_F(NoteServerTest, UsersAndTheirConfiguration) {
  ClientMachine bob = Machine("bob", "pc2", EncryptPassword("pw"));
  bob.set_AdminPriv(1);
  uint32_t code = 0;
  EXPECT_EQ(server_->AddNoteClient(&bob, kSession, &code), platform::S_OK);
  EXPECT_EQ(server_->AddNoteClient(&bob, kSession, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsUserNotAdded);

  ClientConfig* config = nullptr;
  ASSERT_EQ(server_->GetClientCfg(&bob, kSession, &config, &code), platform::S_OK);
  EXPECT_EQ(code, kNsConfigDone);
  EXPECT_EQ(config->bAdminPriv(), 1u);
  EXPECT_EQ(config->szUserPassword(), EncryptPassword("pw")) << "a 16-digit password";
  config->set_AlwaysOnTop(1);
  config->set_bAdminPriv(0);
  EXPECT_EQ(server_->SetClientCfg(&bob, kSession, config, &code), platform::S_OK);
  platform::CoTaskMemFree(config);
  ASSERT_EQ(server_->GetClientCfg(&bob, kSession, &config, &code), platform::S_OK);
  EXPECT_EQ(config->AlwaysOnTop(), 1u);
  platform::CoTaskMemFree(config);
  ClientMachine ghost = Machine("ghost");
  EXPECT_EQ(server_->GetClientCfg(&ghost, kSession, &config, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsUnknownUser);
  EXPECT_EQ(config, nullptr);

  // A 48-character password text fills the configuration's field whole.
  ClientMachine carl = Machine("carl", "pc3", EncryptPassword(std::string(20, 'c')));
  server_->AddNoteClient(&carl, kSession, &code);
  ASSERT_EQ(server_->GetClientCfg(&carl, kSession, &config, &code), platform::S_OK);
  EXPECT_EQ(config->szUserPassword(), EncryptPassword(std::string(20, 'c')));
  platform::CoTaskMemFree(config);

  LogIn(bob);
  EXPECT_EQ(server_->DeleteNoteClient(&bob, kSession, &code), platform::S_OK);
  EXPECT_FALSE(db_->clients().IsLoggedIn("bob", "pc2"));
  EXPECT_EQ(SentTo().back(), "10.0.0.7:206") << "a deleted user's client drops its session";
  EXPECT_EQ(server_->DeleteNoteClient(&bob, kSession, &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsUserNotDeleted);
  EXPECT_EQ(server_->DeleteAllClients(kSession, &code), platform::S_OK);
  EXPECT_EQ(db_->clients().NumNoteClients(), 0);
}

TEST_F(NoteServerTest, PreferencesArchiveAndNetworkInformation) {
  GrpServerPrefs* prefs = nullptr;
  ASSERT_EQ(server_->GetServerPrefs(&prefs), platform::S_OK);
  EXPECT_EQ(prefs->dwMaxNoteArch(), 3000u);
  prefs->set_dwMaxNoteArch(50);
  platform::VARIANT a, b;
  platform::VariantInit(&a);
  EXPECT_EQ(server_->TestStub(&a, &b), platform::S_OK);
  EXPECT_EQ(db_->archive().NumNotes(), 100);
  EXPECT_EQ(server_->SetServerPrefs(prefs), platform::S_OK);
  platform::CoTaskMemFree(prefs);
  EXPECT_EQ(db_->archive().NumNotes(), 50) << "a lower limit applies at once";

  uint32_t code = 1;
  platform::VARIANT header, text, groups, users;
  ASSERT_EQ(server_->GetNoteArchDetail(kSession, 199, &header, &text, &groups, &users, &code), platform::S_OK);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(platform::ReadByteArrayVariant(header, &bytes), platform::S_OK);
  EXPECT_EQ(bytes.size(), 111u);
  ASSERT_EQ(platform::ReadByteArrayVariant(groups, &bytes), platform::S_OK);
  EXPECT_EQ(bytes.size(), 8u + 20 * 30);
  EXPECT_EQ(platform::GetTextField(bytes, 8 + 19 * 30, 30), "TestGroup_020");
  ASSERT_EQ(platform::ReadByteArrayVariant(text, &bytes), platform::S_OK);
  EXPECT_EQ(bytes.size(), 508u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 20), "AAAAA AAAA A");
  for (platform::VARIANT* v : {&header, &text, &groups, &users}) platform::VariantClear(v);
  EXPECT_EQ(server_->DeleteNoteArchive(kSession, 199, &code), platform::S_OK);
  EXPECT_EQ(server_->DeleteNoteArchive(kSession, 199, &code), platform::E_FAIL);
  EXPECT_EQ(server_->GetNoteArchDetail(kSession, 199, &header, &text, &groups, &users, &code), platform::E_FAIL);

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
  EXPECT_EQ(server_->Login(&m, 0, &config, &code, &session), platform::E_FAIL);
  EXPECT_EQ(db_->clients().NumNoteClients(), 1);
}

}  // namespace
