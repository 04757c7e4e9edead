#include "server/storage/client_list.h"

#include "platform/coding.h"
#include "server/storage/stream_io.h"
#include "server/storage/testing/database_fixture.h"
#include "shared/crypto/password_cipher.h"

namespace {

ClientRecord User(const std::string& user, const std::string& machine = "pc1") {
  ClientRecord record;
  record.set_user(user);
  record.set_machine(machine);
  return record;
}

std::vector<std::string> Names(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> names;
  for (size_t at = 0; at < bytes.size(); at += kGroupNameSize)
    names.push_back(platform::GetTextField(bytes, at, kGroupNameSize));
  return names;
}

class ClientListTest : public DatabaseTest {
 protected:
  CNoteClientList& clients() { return db_->clients(); }
  std::vector<std::string> Groups(const std::string& user) {
    std::vector<uint8_t> bytes;
    int count = -1;
    EXPECT_EQ(clients().GetSubscribedGroups(user, "pc1", &bytes, &count), CNoteClientList::kClientOk);
    EXPECT_EQ(static_cast<size_t>(count), bytes.size() / kGroupNameSize);
    return Names(bytes);
  }
};

TEST_F(ClientListTest, DefaultAdministratorComesWithANewDatabase) {
  ClientRecord admin;
  ASSERT_EQ(clients().FindNoteClient("administrator", "TESTPC", &admin), CNoteClientList::kClientOk);
  EXPECT_EQ(admin.password(), "333B7329C81821A5");
  ClientConfig config = admin.config();
  EXPECT_EQ(config.bAdminPriv(), 1u);
  EXPECT_EQ(config.BeepOnNewMsg(), 1u);
  EXPECT_EQ(config.AlwaysOnTop(), 0u);
  EXPECT_EQ(config.OnTopWithNewMsg(), 1u);
  EXPECT_EQ(config.bViewAllGroups(), 1u);
}

// Who the service warns of at start: administrators whose password still
// decrypts to the default one.
TEST_F(ClientListTest, AdministratorsThatStillHaveTheDefaultPassword) {
  auto listed = [this] {
    std::vector<ClientRecord> admins;
    EXPECT_EQ(clients().ListDefaultPasswordAdmins(&admins), CNoteClientList::kClientOk);
    std::vector<std::string> names;
    for (const ClientRecord& admin : admins) names.push_back(admin.user() + "/" + admin.machine());
    return names;
  };
  EXPECT_EQ(listed(), std::vector<std::string>{"Administrator/testpc"});

  const struct {
    const char* user;
    const char* password;
    bool admin;
  } others[] = {{"plain", "Vesta", false}, {"second", "Vesta", true}, {"cased", "vesta", true}, {"none", "", true}};
  for (const auto& other : others) {
    ClientRecord record = User(other.user);
    record.set_password(EncryptPassword(other.password));
    ClientConfig config;
    config.set_bAdminPriv(other.admin);
    record.set_config(config);
    ASSERT_EQ(clients().AddNoteClient(record, false), CNoteClientList::kClientOk) << other.user;
  }
  EXPECT_EQ(listed(), (std::vector<std::string>{"Administrator/testpc", "second/pc1"}));

  ClientRecord admin;
  ASSERT_EQ(clients().FindNoteClient("Administrator", "testpc", &admin), CNoteClientList::kClientOk);
  admin.set_password(EncryptPassword("a better one"));
  ASSERT_EQ(clients().UpdateNoteClient("Administrator", "testpc", admin), CNoteClientList::kClientOk);
  Reopen();
  EXPECT_EQ(listed(), std::vector<std::string>{"second/pc1"});
}

TEST_F(ClientListTest, AddFindUpdateAndTheUserLimit) {
  EXPECT_EQ(clients().AddNoteClient(User("ann"), false), CNoteClientList::kClientOk);
  EXPECT_EQ(clients().AddNoteClient(User("ANN", "PC1"), false), CNoteClientList::kClientExists);
  EXPECT_EQ(clients().AddNoteClient(User("ann", "pc2"), false), CNoteClientList::kClientOk) << "another machine";
  for (int i = 3; i < 500; ++i) ASSERT_EQ(clients().AddNoteClient(User("u" + std::to_string(i)), false), 100) << i;
  EXPECT_EQ(clients().NumNoteClients(), 500);
  EXPECT_EQ(clients().AddNoteClient(User("one-too-many"), false), CNoteClientList::kClientListFull);

  ClientRecord ann;
  ASSERT_EQ(clients().FindNoteClient("Ann", "pc1", &ann), CNoteClientList::kClientOk);
  ann.set_client_version("4.2");
  EXPECT_EQ(clients().UpdateNoteClient("ann", "pc1", ann), CNoteClientList::kClientOk);
  EXPECT_TRUE(clients().SetLastLogin("ann", "pc1", 12345));
  Reopen();
  ASSERT_EQ(clients().FindNoteClient("ann", "pc1", &ann), CNoteClientList::kClientOk);
  EXPECT_EQ(ann.client_version(), "4.2");
  EXPECT_EQ(ann.last_login(), 12345);
  EXPECT_EQ(clients().UpdateNoteClient("nobody", "pc1", ann), CNoteClientList::kClientNotFound);

  std::vector<ClientRecord> listed;
  clients().ListNoteClients(10 * ClientRecord::kSize + 559, &listed);
  EXPECT_EQ(listed.size(), 10u);
}

TEST_F(ClientListTest, SevenGroupsUseOneExtensionRecordAndDeletingFreesEverySlot) {
  clients().AddNoteClient(User("ann"), false);
  for (int g = 1; g <= 7; ++g) ASSERT_EQ(clients().Subscribe("ann", "pc1", "group" + std::to_string(g)), 100);
  EXPECT_EQ(clients().Subscribe("ann", "pc1", "GROUP6"), 100) << "already there: nothing changes";

  ClientRecord main;
  ASSERT_EQ(clients().FindNoteClient("ann", "pc1", &main), 100);
  EXPECT_EQ(main.flags(), ClientRecord::kHasExtensions);
  // Each record fills its slots from the last empty one down.
  EXPECT_EQ(Groups("ann"), (std::vector<std::string>{"group5", "group4", "group3", "group2", "group1", "group7",
                                                     "group6"}));
  EXPECT_EQ(clients().NumNoteClients(), 2) << "extension records are not users";

  EXPECT_EQ(clients().Unsubscribe("ann", "pc1", "group3"), 100);
  EXPECT_EQ(clients().Unsubscribe("ann", "pc1", "never"), 100);
  EXPECT_EQ(clients().Subscribe("ann", "pc1", "group7"), 100) << "held by the extension: not placed twice";
  EXPECT_EQ(Groups("ann").size(), 6u);

  uint32_t address = 1;
  EXPECT_EQ(clients().DeleteNoteClient("ann", "pc1", &address), 100);
  EXPECT_EQ(address, 0u);
  clients().AddNoteClient(User("bob"), false);
  clients().AddNoteClient(User("cid"), false);
  clients().AddNoteClient(User("dan"), false);
  std::vector<ClientRecord> listed;
  clients().ListNoteClients(100 * ClientRecord::kSize, &listed);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[1].user(), "bob") << "ann's main slot is reused first";
  EXPECT_EQ(listed[2].user(), "cid") << "then her extension slot";
  EXPECT_EQ(listed[3].user(), "dan") << "then the stream grows";
}

TEST_F(ClientListTest, GroupRemovalAndClearingReachEveryUser) {
  for (const char* u : {"ann", "bob"}) {
    clients().AddNoteClient(User(u), false);
    for (int g = 1; g <= 6; ++g) clients().Subscribe(u, "pc1", "g" + std::to_string(g));
  }
  EXPECT_EQ(clients().RemoveGroupFromAll("G6"), 100);
  EXPECT_EQ(Groups("bob"), (std::vector<std::string>{"g5", "g4", "g3", "g2", "g1"}));
  EXPECT_EQ(clients().ClearAllSubscriptions(), 100);
  EXPECT_TRUE(Groups("ann").empty());
  ClientRecord ann;
  clients().FindNoteClient("ann", "pc1", &ann);
  EXPECT_EQ(ann.flags(), 0u);
}

TEST_F(ClientListTest, GroupMembersIncludeThoseHoldingItInAnExtension) {
  clients().AddNoteClient(User("ann"), false);
  clients().AddNoteClient(User("bob"), false);
  for (int g = 1; g <= 6; ++g) clients().Subscribe("ann", "pc1", "g" + std::to_string(g));  // g6 in the extension
  clients().Subscribe("bob", "pc1", "G6");
  std::vector<ClientRecord> members;
  clients().ListGroupMembers("g6", &members);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].user(), "ann");
  EXPECT_EQ(members[1].user(), "bob");
  clients().ListGroupMembers("g1", &members);
  EXPECT_EQ(members.size(), 1u);
  clients().ListGroupMembers("", &members);
  EXPECT_TRUE(members.empty());
}

TEST_F(ClientListTest, DeletingAllUsersTakesTheAdministratorForGood) {
  EXPECT_EQ(clients().DeleteAllNoteClients(), 100);
  EXPECT_EQ(clients().NumNoteClients(), 0);
  Reopen();
  ClientRecord admin;
  EXPECT_EQ(clients().FindNoteClient("Administrator", "testpc", &admin), CNoteClientList::kClientNotFound);
  uint32_t address;
  EXPECT_EQ(clients().DeleteNoteClient("Administrator", "testpc", &address), CNoteClientList::kClientNotFound);
}

TEST_F(ClientListTest, LoginTable) {
  clients().AddNoteClient(User("ann"), false);
  EXPECT_TRUE(clients().LogIn("ann", "pc1", 0x0100007F, 50398));
  EXPECT_FALSE(clients().LogIn("ANN", "PC1", 0x0200007F, 50399)) << "a second login replaces the entry";
  EXPECT_TRUE(clients().LogIn("bob", "pc2", 0x0300007F, 50398));
  EXPECT_EQ(clients().NumLoggedIn(), 2);

  bool multicast = true;
  EXPECT_TRUE(clients().IsLoggedIn("ann", "pc1", &multicast));
  EXPECT_FALSE(multicast);
  clients().MulticastReport("ann", "pc1", 1);
  EXPECT_TRUE(clients().IsLoggedIn("ann", "pc1", &multicast));
  EXPECT_TRUE(multicast);

  clients().CountMissedPing("bob", "pc2");
  clients().CountMissedPing("bob", "pc2");
  std::vector<LoginEntry> entries;
  ASSERT_EQ(clients().ListLoggedIn(10 * LoginEntry::kSize, &entries), 2);
  EXPECT_EQ(entries[1].missed_pings(), 2u);
  clients().SeenAlive("bob", "pc2", 777, -1);
  clients().ListLoggedIn(10 * LoginEntry::kSize, &entries);
  EXPECT_EQ(entries[1].missed_pings(), 2u);
  EXPECT_EQ(entries[1].last_seen(), 777);
  clients().SeenAlive("bob", "pc2", 778, 0);
  clients().ListLoggedIn(10 * LoginEntry::kSize, &entries);
  EXPECT_EQ(entries[1].missed_pings(), 0u);

  uint32_t address = 0;
  EXPECT_EQ(clients().DeleteNoteClient("ann", "pc1", &address), 100);
  EXPECT_EQ(address, 0x0200007Fu);
  EXPECT_FALSE(clients().IsLoggedIn("ann", "pc1"));

  Reopen();
  EXPECT_TRUE(clients().GetLoginAddress("bob", "pc2", &address));
  EXPECT_EQ(address, 0x0300007Fu);
  clients().LogOut("bob", "pc2");
  EXPECT_EQ(clients().NumLoggedIn(), 0);
}

// A count larger than the entries behind it loads the entries there are.
TEST_F(ClientListTest, LoginTableCountBeyondItsEntries) {
  clients().LogIn("ann", "pc1", 1, 2);
  clients().LogIn("bob", "pc2", 3, 4);
  db_.reset();
  {
    std::unique_ptr<platform::Storage> root, store;
    std::unique_ptr<platform::Stream> table;
    ASSERT_EQ(platform::Storage::OpenFile(db_path_, platform::kStgmReadWrite | platform::kStgmTransacted, &root),
              platform::S_OK);
    ASSERT_EQ(root->OpenStorage("NoteClStore", platform::kStgmReadWrite | platform::kStgmShareExclusive |
                                                   platform::kStgmTransacted, &store),
              platform::S_OK);
    ASSERT_EQ(store->OpenStream("LoginTable", platform::kStgmReadWrite | platform::kStgmShareExclusive, &table),
              platform::S_OK);
    WriteCount(*table, 1000000);
    table.reset();
    store->Commit();
    store.reset();
    root->Commit();
  }
  Reopen();
  EXPECT_EQ(clients().NumLoggedIn(), 2);
}

}  // namespace
