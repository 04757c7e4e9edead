/*
 * Tests the client list through a database fixture whose `Reopen` closes and opens the database
 * again, so each test can check what a restart keeps and what the index rebuilds from the streams.
 * The tests cover the default administrator, adding and finding users by case-folded name and
 * machine, subscriptions spilling into extension records, group lists and the login table with its
 * alive answers. Some tests write the `NoteClStore` streams directly with the database closed, to
 * load states the public calls never make. A parameterised suite replays sequences of steps and,
 * after each one, checks every look-up and list against a plain scan of what `ListNoteClients` and
 * `ListLoggedIn` return.
 */
#include "server/storage/client_list.h"

#include <algorithm>
#include <thread>

#include "platform/coding.h"
#include "platform/text/codepage.h"
#include "server/storage/stream_io.h"
#include "server/storage/testing/database_fixture.h"
#include "shared/crypto/password_cipher.h"

namespace {

// A record holding only the user and machine names (machine "pc1" unless given), with every other
// field left at its default.
ClientRecord User(const std::string& user, const std::string& machine = "pc1") {
  ClientRecord record;
  record.set_user(user);
  record.set_machine(machine);
  return record;
}

// Splits a buffer of fixed-width group names into strings, one per kGroupNameSize bytes; a buffer
// of two names' bytes gives two strings, and an empty buffer gives none.
std::vector<std::string> Names(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> names;
  for (size_t at = 0; at < bytes.size(); at += kGroupNameSize)
    names.push_back(platform::GetTextField(bytes, at, kGroupNameSize));
  return names;
}

class ClientListTest : public DatabaseTest {
 protected:
  CNoteClientList& clients() { return db_->clients(); }
  // The user's subscriptions on "pc1", in the order GetSubscribedGroups gives them. count starts
  // at -1, so a call that leaves it unset fails the check that it matches the number of names in
  // the buffer.
  std::vector<std::string> Groups(const std::string& user) {
    std::vector<uint8_t> bytes;
    int count = -1;
    EXPECT_EQ(clients().GetSubscribedGroups(user, "pc1", &bytes, &count), CNoteClientList::kClientOk);
    EXPECT_EQ(static_cast<size_t>(count), bytes.size() / kGroupNameSize);
    return Names(bytes);
  }
};

// The look-up ignores case in both names: "administrator" on "TESTPC" finds the default
// administrator. The stored password is compared as the text it is kept as.
TEST_F(ClientListTest, DefaultAdministratorComesWithANewDatabase) {
  ClientRecord admin;
  ASSERT_EQ(clients().FindNoteClient("administrator", "TESTPC", &admin), CNoteClientList::kClientOk);
  EXPECT_EQ(admin.password(), "33B2C499BDD4F1A0");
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
  // Each listed administrator as "user/machine", in the order the list returns them.
  auto listed = [this] {
    std::vector<ClientRecord> admins;
    EXPECT_EQ(clients().ListDefaultPasswordAdmins(&admins), CNoteClientList::kClientOk);
    std::vector<std::string> names;
    for (const ClientRecord& admin : admins) names.push_back(admin.user() + "/" + admin.machine());
    return names;
  };
  EXPECT_EQ(listed(), std::vector<std::string>{"Administrator/testpc"});

  // Only "second" is both an administrator and holds the default password. "cased" shows that the
  // comparison keeps case, "none" that an empty password is not the default, and "plain" that a
  // user without the admin flag is never listed.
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

  // Once the default administrator's password changes, only "second" is left, and the result
  // survives a reopen.
  ClientRecord admin;
  ASSERT_EQ(clients().FindNoteClient("Administrator", "testpc", &admin), CNoteClientList::kClientOk);
  admin.set_password(EncryptPassword("a better one"));
  ASSERT_EQ(clients().UpdateNoteClient("Administrator", "testpc", admin), CNoteClientList::kClientOk);
  Reopen();
  EXPECT_EQ(listed(), std::vector<std::string>{"second/pc1"});
}

// Counting the default administrator, ann on pc1, ann on pc2 and u3 to u499 (497 users) gives 500.
// Under this fixture's limit, one more user is refused with kClientListFull.
TEST_F(ClientListTest, AddFindUpdateAndTheUserLimit) {
  EXPECT_EQ(clients().AddNoteClient(User("ann"), false), CNoteClientList::kClientOk);
  // The same user and machine in another case is the same user, so it is refused.
  EXPECT_EQ(clients().AddNoteClient(User("ANN", "PC1"), false), CNoteClientList::kClientExists);
  EXPECT_EQ(clients().AddNoteClient(User("ann", "pc2"), false), CNoteClientList::kClientOk) << "another machine";
  for (int i = 3; i < 500; ++i)
    ASSERT_EQ(clients().AddNoteClient(User("u" + std::to_string(i)), false), CNoteClientList::kClientOk) << i;
  EXPECT_EQ(clients().NumNoteClients(), 500);
  EXPECT_EQ(clients().AddNoteClient(User("one-too-many"), false), CNoteClientList::kClientListFull);

  ClientRecord ann;
  ASSERT_EQ(clients().FindNoteClient("Ann", "pc1", &ann), CNoteClientList::kClientOk);
  ann.set_client_version("4.2");
  EXPECT_EQ(clients().UpdateNoteClient("ann", "pc1", ann), CNoteClientList::kClientOk);
  // The client version and the last login time are both read back after a reopen, so both were
  // written to the stream.
  EXPECT_TRUE(clients().SetLastLogin("ann", "pc1", 12345));
  Reopen();
  ASSERT_EQ(clients().FindNoteClient("ann", "pc1", &ann), CNoteClientList::kClientOk);
  EXPECT_EQ(ann.client_version(), "4.2");
  EXPECT_EQ(ann.last_login(), 12345);
  EXPECT_EQ(clients().UpdateNoteClient("nobody", "pc1", ann), CNoteClientList::kClientNotFound);

  std::vector<ClientRecord> listed;
  // A buffer of ten records plus 559 bytes holds only ten, because a record that does not fit
  // whole is not listed.
  clients().ListNoteClients(10 * ClientRecord::kSize + 559, &listed);
  EXPECT_EQ(listed.size(), 10u);
}

// Seven groups fill ann's five main-record slots and two slots of a single extension record. That
// extension is freed with the user, and its slot goes to a later user.
TEST_F(ClientListTest, SevenGroupsUseOneExtensionRecordAndDeletingFreesEverySlot) {
  clients().AddNoteClient(User("ann"), false);
  for (int g = 1; g <= 7; ++g)
    ASSERT_EQ(clients().Subscribe("ann", "pc1", "group" + std::to_string(g)), CNoteClientList::kClientOk);
  // Subscribing to a group already held, even in another case, succeeds without adding a second
  // copy.
  EXPECT_EQ(clients().Subscribe("ann", "pc1", "GROUP6"), CNoteClientList::kClientOk)
      << "already there: nothing changes";

  ClientRecord main;
  ASSERT_EQ(clients().FindNoteClient("ann", "pc1", &main), CNoteClientList::kClientOk);
  EXPECT_EQ(main.flags(), ClientRecord::kHasExtensions);
  // Each record fills its slots from the last empty one down.
  EXPECT_EQ(Groups("ann"), (std::vector<std::string>{"group5", "group4", "group3", "group2", "group1", "group7",
                                                     "group6"}));
  // The default administrator and ann make two users; ann's extension record is not counted.
  EXPECT_EQ(clients().NumNoteClients(), 2) << "extension records are not users";

  // Unsubscribing from a group the user never held still returns kClientOk.
  EXPECT_EQ(clients().Unsubscribe("ann", "pc1", "group3"), CNoteClientList::kClientOk);
  EXPECT_EQ(clients().Unsubscribe("ann", "pc1", "never"), CNoteClientList::kClientOk);
  EXPECT_EQ(clients().Subscribe("ann", "pc1", "group7"), CNoteClientList::kClientOk)
      << "held by the extension: not placed twice";
  EXPECT_EQ(Groups("ann").size(), 6u);

  // The address starts at 1 so the test can see DeleteNoteClient overwrite it with 0, because ann
  // was not logged in.
  uint32_t address = 1;
  EXPECT_EQ(clients().DeleteNoteClient("ann", "pc1", &address), CNoteClientList::kClientOk);
  EXPECT_EQ(address, 0u);
  clients().AddNoteClient(User("bob"), false);
  clients().AddNoteClient(User("cid"), false);
  clients().AddNoteClient(User("dan"), false);
  // The default administrator holds slot 0, ann slot 1 and her extension slot 2. So bob takes slot
  // 1, cid takes slot 2, and dan is written at slot 3, which grows the stream.
  std::vector<ClientRecord> listed;
  clients().ListNoteClients(100 * ClientRecord::kSize, &listed);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[1].user(), "bob") << "ann's main slot is reused first";
  EXPECT_EQ(listed[2].user(), "cid") << "then her extension slot";
  EXPECT_EQ(listed[3].user(), "dan") << "then the stream grows";
}

// Each user holds g1 to g5 in the main record and g6 in an extension. Removing "G6" finds it
// regardless of case, and bob is left with the main record's five groups, read from the last slot
// filled down.
TEST_F(ClientListTest, GroupRemovalAndClearingReachEveryUser) {
  for (const char* u : {"ann", "bob"}) {
    clients().AddNoteClient(User(u), false);
    for (int g = 1; g <= 6; ++g) clients().Subscribe(u, "pc1", "g" + std::to_string(g));
  }
  EXPECT_EQ(clients().RemoveGroupFromAll("G6"), CNoteClientList::kClientOk);
  EXPECT_EQ(Groups("bob"), (std::vector<std::string>{"g5", "g4", "g3", "g2", "g1"}));
  // Clearing every subscription also clears the main record's flags, so ann no longer has any
  // extension.
  EXPECT_EQ(clients().ClearAllSubscriptions(), CNoteClientList::kClientOk);
  EXPECT_TRUE(Groups("ann").empty());
  ClientRecord ann;
  clients().FindNoteClient("ann", "pc1", &ann);
  EXPECT_EQ(ann.flags(), 0u);
}

// Members come in slot order. Ann is found although she holds g6 only in her extension record, and
// bob although he subscribed as "G6".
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
  // An empty group name lists nobody, and the vector is emptied rather than appended to.
  clients().ListGroupMembers("", &members);
  EXPECT_TRUE(members.empty());
}

// The default administrator is made only for a new `NoteClients` stream. So after deleting every
// user, a reopen does not bring the administrator back.
TEST_F(ClientListTest, DeletingAllUsersTakesTheAdministratorForGood) {
  EXPECT_EQ(clients().DeleteAllNoteClients(), CNoteClientList::kClientOk);
  EXPECT_EQ(clients().NumNoteClients(), 0);
  Reopen();
  ClientRecord admin;
  EXPECT_EQ(clients().FindNoteClient("Administrator", "testpc", &admin), CNoteClientList::kClientNotFound);
  uint32_t address;
  EXPECT_EQ(clients().DeleteNoteClient("Administrator", "testpc", &address), CNoteClientList::kClientNotFound);
}

// The addresses are distinct values, so the test can tell which login an entry came from.
TEST_F(ClientListTest, LoginTable) {
  clients().AddNoteClient(User("ann"), false);
  EXPECT_TRUE(clients().LogIn("ann", "pc1", 0x0100007F, 50398));
  // The same user in another case replaces ann's entry rather than adding one, so LogIn returns
  // false and bob's login makes two entries, not three.
  EXPECT_FALSE(clients().LogIn("ANN", "PC1", 0x0200007F, 50399)) << "a second login replaces the entry";
  EXPECT_TRUE(clients().LogIn("bob", "pc2", 0x0300007F, 50398));
  EXPECT_EQ(clients().NumLoggedIn(), 2);

  // multicast starts true so the test can see IsLoggedIn overwrite it. It stays false until a
  // MulticastReport of 1 arrives for the login.
  bool multicast = true;
  EXPECT_TRUE(clients().IsLoggedIn("ann", "pc1", &multicast));
  EXPECT_FALSE(multicast);
  clients().MulticastReport("ann", "pc1", 1);
  EXPECT_TRUE(clients().IsLoggedIn("ann", "pc1", &multicast));
  EXPECT_TRUE(multicast);

  clients().CountMissedPing("bob", "pc2");
  clients().CountMissedPing("bob", "pc2");
  std::vector<LoginEntry> entries;
  // Ann's entry comes first in the table, so bob's is entries[1].
  ASSERT_EQ(clients().ListLoggedIn(10 * LoginEntry::kSize, &entries), 2);
  EXPECT_EQ(entries[1].missed_pings(), 2u);
  // A reset of -1 records when the login was last seen but keeps the two missed pings; a reset of
  // 0 clears them.
  clients().SeenAlive("bob", "pc2", 777, -1);
  clients().ListLoggedIn(10 * LoginEntry::kSize, &entries);
  EXPECT_EQ(entries[1].missed_pings(), 2u);
  EXPECT_EQ(entries[1].last_seen(), 777);
  clients().SeenAlive("bob", "pc2", 778, 0);
  clients().ListLoggedIn(10 * LoginEntry::kSize, &entries);
  EXPECT_EQ(entries[1].missed_pings(), 0u);

  uint32_t address = 0;
  // Deleting ann returns the address of her newest login, the one that replaced the first, and
  // frees her login entry.
  EXPECT_EQ(clients().DeleteNoteClient("ann", "pc1", &address), CNoteClientList::kClientOk);
  EXPECT_EQ(address, 0x0200007Fu);
  EXPECT_FALSE(clients().IsLoggedIn("ann", "pc1"));

  // Bob's login survives the reopen, because the login table is saved to its stream.
  Reopen();
  EXPECT_TRUE(clients().GetLoginAddress("bob", "pc2", &address));
  EXPECT_EQ(address, 0x0300007Fu);
  clients().LogOut("bob", "pc2");
  EXPECT_EQ(clients().NumLoggedIn(), 0);
}

// The wait of a login taken over: only a real answer of that login ends it,
// whether it came before the wait began or while it runs.
TEST_F(ClientListTest, WaitForAliveAnswer) {
  using std::chrono::milliseconds;
  // `seen` is the count of answers before the wait. A SeenAlive with reset -1 marks the login as
  // seen without counting an answer, so a 20 ms wait still returns false.
  clients().LogIn("ann", "pc1", 1, 2);
  const uint32_t seen = clients().AliveAnswers("ann", "pc1");
  clients().SeenAlive("ann", "pc1", 5, -1);  // seen, but no answer to a ping
  EXPECT_FALSE(clients().WaitForAliveAnswer("ann", "pc1", seen, milliseconds(20)));
  EXPECT_FALSE(clients().WaitForAliveAnswer("bob", "pc2", seen, milliseconds(20))) << "not logged in";

  // A SeenAlive with reset 0 counts an answer and wakes the waiter; the wait ends long before its
  // 60 s timeout.
  std::thread answer([&] { clients().SeenAlive("ann", "pc1", 6, 0); });
  EXPECT_TRUE(clients().WaitForAliveAnswer("ann", "pc1", seen, milliseconds(60000)));
  answer.join();
  // The count already exceeds `seen`, so even a zero timeout returns true without waiting.
  EXPECT_TRUE(clients().WaitForAliveAnswer("ann", "pc1", seen, milliseconds(0))) << "answered before the wait";
}

// A count larger than the entries behind it loads the entries there are.
TEST_F(ClientListTest, LoginTableCountBeyondItsEntries) {
  // Two saved logins, then the database is closed so the streams can be opened alone. The table's
  // count is overwritten with 1000000, and the reopen still loads the two entries the stream
  // holds.
  clients().LogIn("ann", "pc1", 1, 2);
  clients().LogIn("bob", "pc2", 3, 4);
  db_.reset();
  {
    std::unique_ptr<platform::Storage> root, store;
    std::unique_ptr<platform::Stream> table;
    // Both storages are opened transacted, so the new count reaches the file only once the inner
    // storage and then the root are committed, with the stream closed first.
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

// A file may hold a user twice, in the client list and in the login table:
// the first in slot and table order answers, as a scan from the start finds
// it, and once it is gone the second does.
TEST_F(ClientListTest, AUserStoredTwiceIsFoundFirstWhereAScanMeetsItFirst) {
  // Two records for ann are appended after the last slot: "first" at the slot after the last
  // existing one and "second" at the slot after that (version[0] == 's' adds one). The user count
  // grows by 2 to match.
  db_.reset();
  {
    std::unique_ptr<platform::Storage> root, store;
    std::unique_ptr<platform::Stream> list, table;
    ASSERT_EQ(platform::Storage::OpenFile(db_path_, platform::kStgmReadWrite | platform::kStgmTransacted, &root),
              platform::S_OK);
    ASSERT_EQ(root->OpenStorage("NoteClStore", platform::kStgmReadWrite | platform::kStgmShareExclusive |
                                                   platform::kStgmTransacted, &store),
              platform::S_OK);
    ASSERT_EQ(store->OpenStream("NoteClients", platform::kStgmReadWrite | platform::kStgmShareExclusive, &list),
              platform::S_OK);
    ASSERT_EQ(store->OpenStream("LoginTable", platform::kStgmReadWrite | platform::kStgmShareExclusive, &table),
              platform::S_OK);
    // Slot count, taken as the stream size less the 4-byte count, divided by the record size.
    const uint64_t slots = (StreamSize(*list) - 4) / ClientRecord::kSize;
    for (const char* version : {"first", "second"}) {
      ClientRecord record = User("ann");
      record.set_client_version(version);
      WriteAt(*list, 4 + (slots + (version[0] == 's')) * ClientRecord::kSize, record.bytes());
    }
    WriteCount(*list, ReadCount(*list) + 2);
    // Entry 0 is "ann" at address 1 and entry 1 is "ANN" at address 2. Both are the same user,
    // which LogIn itself would never store twice.
    for (uint32_t address : {1u, 2u}) {
      LoginEntry entry;
      entry.set_user(address == 1 ? "ann" : "ANN");
      entry.set_machine("pc1");
      entry.set_address(address);
      WriteAt(*table, 4 + (address - 1) * LoginEntry::kSize, entry.bytes());
    }
    WriteCount(*table, 2);
    list.reset();
    table.reset();
    store->Commit();
    store.reset();
    root->Commit();
  }
  Reopen();
  ClientRecord ann;
  // The record in the lower slot answers, as a scan from slot 0 would meet it first.
  ASSERT_EQ(clients().FindNoteClient("Ann", "pc1", &ann), CNoteClientList::kClientOk);
  EXPECT_EQ(ann.client_version(), "first");
  uint32_t address = 0;
  ASSERT_TRUE(clients().GetLoginAddress("ann", "pc1", &address));
  EXPECT_EQ(address, 1u);
  // Logging out removes only the first entry, after which the second one, with address 2, answers.
  clients().LogOut("ann", "pc1");
  ASSERT_TRUE(clients().GetLoginAddress("ann", "pc1", &address));
  EXPECT_EQ(address, 2u);
  // One delete frees both stored records of ann and her remaining login entry.
  ASSERT_EQ(clients().DeleteNoteClient("ann", "pc1", &address), CNoteClientList::kClientOk);
  EXPECT_EQ(clients().FindNoteClient("ann", "pc1", &ann), CNoteClientList::kClientNotFound)
      << "deleting a user frees every record of the user";
  EXPECT_FALSE(clients().IsLoggedIn("ann", "pc1"));
}

// The index against a scan of what the list holds: after every step, each
// name (in another case too) is found as the first main record in slot
// order, group members and logins come in slot and table order, and a
// restart, which builds the index anew, changes none of it.
struct IndexStep {
  // Each operation maps to one call in Run; kReopen restarts the database so that the index is
  // rebuilt from the streams.
  enum Op {
    kAdd, kDelete, kRename, kSubscribe, kUnsubscribe, kRemoveGroup, kClearSubscriptions, kDeleteAll, kLogIn, kLogOut,
    kReopen
  } op;
  // `user` is the user acted on, on machine "pc1". `arg` is the new name for kRename and the group
  // for kSubscribe, kUnsubscribe and kRemoveGroup.
  const char* user = "";
  const char* arg = "";
};

class ClientIndexTest : public ClientListTest, public ::testing::WithParamInterface<std::vector<IndexStep>> {
 protected:
  // Every name the steps use, including "Cyd", the target of a rename. ExpectAsScanned checks each
  // one both as written and folded to one case.
  static constexpr const char* kNames[] = {"Administrator", "ann", "bob", "cid", "dan", "eve", "Cyd"};
  // g1 lands in a main record, while g6 and g7 can land in extension records when a user holds
  // more than five groups.
  static constexpr const char* kGroups[] = {"g1", "g6", "g7"};
  static constexpr auto kOk = CNoteClientList::kClientOk;

  void Run(const IndexStep& step) {
    uint32_t address = 0;
    ClientRecord record;
    switch (step.op) {
      case IndexStep::kAdd: ASSERT_EQ(clients().AddNoteClient(User(step.user), false), kOk) << step.user; break;
      case IndexStep::kDelete: ASSERT_EQ(clients().DeleteNoteClient(step.user, "pc1", &address), kOk); break;
      case IndexStep::kRename:
        ASSERT_EQ(clients().FindNoteClient(step.user, "pc1", &record), kOk);
        record.set_user(step.arg);
        ASSERT_EQ(clients().UpdateNoteClient(step.user, "pc1", record), kOk);
        break;
      case IndexStep::kSubscribe: ASSERT_EQ(clients().Subscribe(step.user, "pc1", step.arg), kOk); break;
      case IndexStep::kUnsubscribe: ASSERT_EQ(clients().Unsubscribe(step.user, "pc1", step.arg), kOk); break;
      case IndexStep::kRemoveGroup: ASSERT_EQ(clients().RemoveGroupFromAll(step.arg), kOk); break;
      case IndexStep::kClearSubscriptions: ASSERT_EQ(clients().ClearAllSubscriptions(), kOk); break;
      case IndexStep::kDeleteAll: ASSERT_EQ(clients().DeleteAllNoteClients(), kOk); break;
      // The address is the code of the user's first character, so each user's login has its own
      // address, and "ANN" logs in from a different address than "ann" did.
      case IndexStep::kLogIn: clients().LogIn(step.user, "pc1", static_cast<uint32_t>(step.user[0]), 50398); break;
      case IndexStep::kLogOut: clients().LogOut(step.user, "pc1"); break;
      case IndexStep::kReopen: Reopen(); break;
    }
  }

  // The scan is ListNoteClients in slot order, with room for 600 records, together with the login
  // table in table order. For each name, FindNoteClient must return the bytes of the first main
  // record that matches regardless of case, or kClientNotFound when none matches.
  void ExpectAsScanned() {
    std::vector<ClientRecord> listed;
    clients().ListNoteClients(600 * ClientRecord::kSize, &listed);
    std::vector<LoginEntry> logins;
    clients().ListLoggedIn(600 * LoginEntry::kSize, &logins);
    for (const char* name : kNames) {
      for (const std::string& user : {std::string(name), platform::AnsiFoldCase(name)}) {
        auto main = std::find_if(listed.begin(), listed.end(), [&](const ClientRecord& r) {
          return platform::AnsiEqualNoCase(r.user(), user) && platform::AnsiEqualNoCase(r.machine(), "PC1");
        });
        ClientRecord found;
        const int result = clients().FindNoteClient(user, "PC1", &found);
        if (main == listed.end()) {
          EXPECT_EQ(result, CNoteClientList::kClientNotFound) << user;
        } else {
          EXPECT_EQ(result, CNoteClientList::kClientOk) << user;
          EXPECT_TRUE(std::ranges::equal(found.bytes(), main->bytes())) << user;
        }
        auto login = std::find_if(logins.begin(), logins.end(), [&](const LoginEntry& e) {
          return platform::AnsiEqualNoCase(e.user(), user) && platform::AnsiEqualNoCase(e.machine(), "pc1");
        });
        uint32_t address = 0;
        EXPECT_EQ(clients().GetLoginAddress(user, "pc1", &address), login != logins.end()) << user;
        if (login != logins.end()) {
          EXPECT_EQ(address, login->address()) << user;
        }
      }
    }
    // The expected members of a group are the listed users, in slot order, whose subscriptions
    // hold it in any case. Those subscriptions are read per user, so a group held only in an
    // extension record still counts.
    for (const char* group : kGroups) {
      std::vector<std::string> expected, members;
      for (const ClientRecord& record : listed) {
        std::vector<uint8_t> bytes;
        int count = 0;
        clients().GetSubscribedGroups(record.user(), record.machine(), &bytes, &count);
        for (const std::string& held : Names(bytes))
          if (platform::AnsiEqualNoCase(held, group)) expected.push_back(record.user());
      }
      std::vector<ClientRecord> found;
      clients().ListGroupMembers(group, &found);
      for (const ClientRecord& record : found) members.push_back(record.user());
      EXPECT_EQ(members, expected) << group;
    }
  }
};

// The checks run after every step and once more after a final reopen, so an index built from the
// streams must agree with the index kept in step with the writes.
TEST_P(ClientIndexTest, LookUpsAndListsAnswerAsAScanWould) {
  for (size_t i = 0; i < GetParam().size(); ++i) {
    SCOPED_TRACE("after step " + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(Run(GetParam()[i]));
    ExpectAsScanned();
  }
  Reopen();
  ExpectAsScanned();
}

using S = IndexStep;
// Each vector is one sequence of steps, replayed from a new database.
INSTANTIATE_TEST_SUITE_P(
    Steps, ClientIndexTest,
    ::testing::Values(
        // A deleted user's slot goes to the next user added.
        std::vector<S>{{S::kAdd, "ann"}, {S::kAdd, "bob"}, {S::kAdd, "cid"}, {S::kDelete, "bob"}, {S::kAdd, "dan"},
                       {S::kDelete, "ann"}, {S::kAdd, "BOB"}},
        // Extension records: their slots are the user's until deleted or cleared, then the next users'.
        std::vector<S>{{S::kAdd, "ann"}, {S::kAdd, "bob"}, {S::kSubscribe, "ann", "g1"}, {S::kSubscribe, "ann", "g2"},
                       {S::kSubscribe, "ann", "g3"}, {S::kSubscribe, "ann", "g4"}, {S::kSubscribe, "ann", "g5"},
                       {S::kSubscribe, "ann", "g6"}, {S::kSubscribe, "bob", "G6"}, {S::kAdd, "cid"},
                       {S::kSubscribe, "ann", "g7"}, {S::kDelete, "ann"}, {S::kAdd, "dan"}, {S::kAdd, "eve"},
                       {S::kSubscribe, "cid", "g6"}, {S::kUnsubscribe, "cid", "G6"}, {S::kSubscribe, "dan", "g7"},
                       {S::kSubscribe, "cid", "g7"}, {S::kRemoveGroup, "", "G7"}, {S::kSubscribe, "eve", "g1"}},
        std::vector<S>{{S::kAdd, "ann"}, {S::kSubscribe, "ann", "g1"}, {S::kSubscribe, "ann", "g2"},
                       {S::kSubscribe, "ann", "g3"}, {S::kSubscribe, "ann", "g4"}, {S::kSubscribe, "ann", "g5"},
                       {S::kSubscribe, "ann", "g6"}, {S::kClearSubscriptions}, {S::kAdd, "bob"}, {S::kAdd, "cid"}},
        // A rename moves the user's look-up with it.
        std::vector<S>{{S::kAdd, "ann"}, {S::kAdd, "cid"}, {S::kRename, "cid", "Cyd"}, {S::kReopen}, {S::kAdd, "cid"},
                       {S::kRename, "ann", "eve"}},
        std::vector<S>{{S::kAdd, "ann"}, {S::kDeleteAll}, {S::kAdd, "bob"}, {S::kAdd, "Administrator"}},
        // Login entries: a freed entry goes to the next login, a deleted user's entry is freed.
        std::vector<S>{{S::kAdd, "ann"}, {S::kAdd, "bob"}, {S::kLogIn, "ann"}, {S::kLogIn, "bob"}, {S::kLogOut, "ann"},
                       {S::kLogIn, "cid"}, {S::kLogIn, "ANN"}, {S::kDelete, "bob"}, {S::kReopen}, {S::kLogOut, "cid"},
                       {S::kLogIn, "dan"}}));

}  // namespace
