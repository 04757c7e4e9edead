/*
 * Checks PostNote end to end on the engine fixture's fake network. Each test lays out a raw post
 * and hands its socket to ProcConnectMsg. It then waits for any delivery left on a post thread.
 * Last, it compares the answer written to the socket, the datagrams and pauses the fake network
 * recorded, and the notes in the archive and journal. Logins, subscriptions, groups and server
 * flags are set before the post they shape.
 */
#include "server/engine/note_posting.h"

#include <condition_variable>

#include "server/engine/connect_requests.h"
#include "server/engine/testing/engine_fixture.h"

namespace {

// A group entry leaves the machine empty; a user entry names both the user and the machine of the
// login.
AddressEntry Address(uint16_t type, const std::string& name, const std::string& machine = "") {
  AddressEntry entry;
  entry.set_type(type);
  entry.set_name(name);
  entry.set_machine(machine);
  return entry;
}

// Lays out a post as the connection stage reads it: the request block, a note from ann/pc1, an
// 8-byte address head (count, then entry size), then the entries. The entries are always written
// at AddressEntry::kSize each. So entry_size and a nonzero count_override change only what the
// head announces, which is how the refused posts are built.
std::vector<uint8_t> PostRequest(const std::vector<AddressEntry>& addresses, bool identified = false,
                                 uint32_t entry_size = AddressEntry::kSize, uint32_t count_override = 0) {
  RequestBlock block = EngineTest::Block(kReqPostNote, identified);
  NoteDatagram note;
  note.set_user("ann");
  note.set_machine("pc1");
  note.set_text("Lunch at noon");
  // Two addresses, for instance, take RequestBlock::kSize + NoteDatagram::kSize + 8 + 2 ×
  // AddressEntry::kSize bytes.
  std::vector<uint8_t> bytes(RequestBlock::kSize + NoteDatagram::kSize + 8 + addresses.size() * AddressEntry::kSize);
  std::ranges::copy(block.bytes(), bytes.begin());
  std::ranges::copy(note.bytes(), bytes.begin() + RequestBlock::kSize);
  size_t at = RequestBlock::kSize + NoteDatagram::kSize;
  platform::PutFixed32(bytes, at, count_override ? count_override : static_cast<uint32_t>(addresses.size()));
  platform::PutFixed32(bytes, at + 4, entry_size);
  at += 8;
  for (const AddressEntry& a : addresses) {
    std::ranges::copy(a.bytes(), bytes.begin() + static_cast<long>(at));
    at += AddressEntry::kSize;
  }
  return bytes;
}

class NotePostingTest : public EngineTest {
 protected:
  // Runs the connection stage on this thread, then waits for any delivery handed to a post thread,
  // so the recorded sends are complete. The socket must be closed by then, and what was written to
  // it is the answer.
  std::vector<uint8_t> Post(std::vector<uint8_t> request) {
    int socket = net_.Connect(std::move(request));
    ProcConnectMsg(*ctx_, socket, 1);
    WaitForDeliveries();
    EXPECT_TRUE(net_.WaitClosed(socket));
    return net_.connection(socket).output;
  }
  // What was sent, as "to:group" lines, with "pause" between.
  std::vector<std::string> Deliveries() {
    std::vector<std::string> lines;
    for (const FakeNet::Sent& s : net_.sent())
      lines.push_back(s.to == "pause" ? "pause" : s.to + ":" + NoteDatagram(ReceivedDatagram<NoteDatagram>(s.datagram.bytes())).group());
    return lines;
  }
  void LogIn(const std::string& user, const std::string& machine, const std::string& address, bool multicast) {
    // Every login uses the same port, so only the address tells unicast copies apart. A client
    // that reports multicast gets the group datagram; the others get unicast copies.
    db_->clients().LogIn(user, machine, platform::InetAddr(address), 50398);
    if (multicast) db_->clients().MulticastReport(user, machine, 1);
  }
};

// No addresses means everybody. One multicast with an empty group reaches cid, and bob, who never
// reported multicast, gets the only unicast copy. The fixture's archive gives the first note the
// identifier 100.
TEST_F(NotePostingTest, NoteForEverybody) {
  AddUser("bob", "pc2");
  LogIn("bob", "pc2", "10.0.0.2", false);
  LogIn("cid", "pc3", "10.0.0.3", true);
  EXPECT_EQ(Post(PostRequest({})), BuildReply(kReqPostNote, kStatusOk));
  EXPECT_EQ(Deliveries(), (std::vector<std::string>{"group:", "10.0.0.2:"})) << "a unicast copy for bob only";
  NoteDatagram note = ReceivedDatagram<NoteDatagram>(net_.sent()[0].datagram.bytes());
  EXPECT_EQ(note.id(), kMsgNote);
  EXPECT_EQ(note.archive_id(), 100);
  EXPECT_EQ(note.text(), "Lunch at noon");
  EXPECT_EQ(note.user(), "ann");
  EXPECT_EQ(db_->archive().NumNotes(), 1);
}

// x subscribes to "b" yet is reached through B, so group names match without case and x gets no
// copy by name. u belongs to both groups without multicast and still gets one copy, labelled A,
// the first group that reaches u. y has multicast but is addressed only by name, so y gets a
// unicast copy with an empty group.
TEST_F(NotePostingTest, GroupsThenUsersWithoutDoubleCopies) {
  for (const char* g : {"A", "B"}) db_->groups().AddGroup(g);
  AddUser("x", "px");
  db_->clients().Subscribe("x", "px", "b");
  LogIn("x", "px", "10.0.0.9", true);
  AddUser("u", "pu");
  db_->clients().Subscribe("u", "pu", "A");
  db_->clients().Subscribe("u", "pu", "B");
  LogIn("u", "pu", "10.0.0.5", false);
  AddUser("y", "py");
  LogIn("y", "py", "10.0.0.7", true);

  Post(PostRequest({Address(kAddressGroup, "A"), Address(kAddressGroup, "B"), Address(kAddressUser, "x", "px"),
                    Address(kAddressUser, "y", "py")}));
  EXPECT_EQ(Deliveries(), (std::vector<std::string>{"group:A", "group:B", "10.0.0.5:A", "10.0.0.7:"}))
      << "x is reached through B; the unicast-only member gets one copy, labelled A; y by name";

  ArchiveDetails details;
  ASSERT_EQ(db_->archive().GetDetails(100, &details), CNoteArchive::kArchiveOk);
  // The users block holds 91 at offset 4, the width of the name read at offset 8. Its first name
  // is x/px, as addressed, even though x was reached through B.
  EXPECT_EQ(platform::GetFixed32(details.groups, 0), 2u);
  EXPECT_EQ(platform::GetFixed32(details.users, 4), 91u);
  EXPECT_EQ(platform::GetTextField(details.users, 8, 91), "x/px");
}

TEST_F(NotePostingTest, EightGroupsPauseBeforeTheSeventhMulticast) {
  std::vector<AddressEntry> addresses;
  for (int g = 1; g <= 8; ++g) {
    db_->groups().AddGroup("g" + std::to_string(g));
    addresses.push_back(Address(kAddressGroup, "g" + std::to_string(g)));
  }
  Post(PostRequest(addresses));
  // Six multicasts, the kSendsPerPause limit, come before the one pause ahead of g7.
  EXPECT_EQ(Deliveries(), (std::vector<std::string>{"group:g1", "group:g2", "group:g3", "group:g4", "group:g5",
                                                    "group:g6", "pause", "group:g7", "group:g8"}));
}

// Ten lines: the multicast, the copies to u1 through u6, the pause, then u7 and u8. The pause
// falls after seven sends, not six, because the copy loop counts only its own sends and the
// multicast came before that loop.
TEST_F(NotePostingTest, UnicastCopiesPauseAfterEverySixSends) {
  for (int i = 1; i <= 8; ++i) LogIn("u" + std::to_string(i), "p", "10.0.1." + std::to_string(i), false);
  Post(PostRequest({}));
  std::vector<std::string> d = Deliveries();
  ASSERT_EQ(d.size(), 10u);
  EXPECT_EQ(d[7], "pause");
  EXPECT_EQ(d[8], "10.0.1.7:");
}

// A delivery that cannot pause is over before the post is answered; one
// that will pause goes to a post thread, and the answer does not wait for it.
// Either way the note is in the journal when the answer says "accepted".
TEST_F(NotePostingTest, OnlyADeliveryThatPausesLeavesTheAnswerBehind) {
  // The multicast and six copies need no pause, so the delivery runs inside ProcConnectMsg and
  // nothing is left running.
  for (int i = 1; i <= 6; ++i) LogIn("u" + std::to_string(i), "p", "10.0.1." + std::to_string(i), false);
  int socket = net_.Connect(PostRequest({}));
  ProcConnectMsg(*ctx_, socket, 1);
  EXPECT_EQ(net_.sent().size(), 7u) << "the multicast and six unicast copies, before the answer";
  EXPECT_EQ(posts_.CountRunning(), 0);
  ASSERT_TRUE(net_.WaitClosed(socket));
  EXPECT_EQ(net_.connection(socket).output, BuildReply(kReqPostNote, kStatusOk));
  // A count of 0 shows the journal had already written the note when the answer was sent.
  EXPECT_EQ(db_->journal().NotesNotKept(), 0);

  // A seventh copy needs a pause, so this delivery goes to a post thread. The pause is replaced by
  // a wait on the test's release, which holds that thread mid-delivery while the answer is
  // checked.
  LogIn("u7", "p", "10.0.1.7", false);
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  ctx_->pause = [&](uint32_t) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
  };
  socket = net_.Connect(PostRequest({}));
  ProcConnectMsg(*ctx_, socket, 1);
  ASSERT_TRUE(net_.WaitClosed(socket));
  EXPECT_EQ(net_.connection(socket).output, BuildReply(kReqPostNote, kStatusOk)) << "answered while it pauses";
  EXPECT_EQ(posts_.CountRunning(), 1);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  WaitForDeliveries();
  // The replaced pause records nothing, so the eight new sends are the multicast and seven copies.
  EXPECT_EQ(net_.sent().size(), 7u + 8u);
}

// Without a session the addresses are checked. Neither the unknown user nor the unknown group
// survives, so the post fails before anything is archived or sent.
TEST_F(NotePostingTest, AnonymousPostWithNoValidAddressIsDropped) {
  EXPECT_EQ(Post(PostRequest({Address(kAddressUser, "ghost", "pc9"), Address(kAddressGroup, "nowhere")})),
            BuildReply(kReqPostNote, kStatusPostFailed));
  EXPECT_NE(Log().find("[PostNote()] ERROR, dropped posting of note, no valid addresses after validation.\r\n"),
            std::string::npos);
  EXPECT_TRUE(net_.sent().empty());
  EXPECT_EQ(db_->archive().NumNotes(), 0);

  // The same addresses from a logged-in sender are not checked.
  LogInAnn();
  EXPECT_EQ(Post(PostRequest({Address(kAddressGroup, "nowhere")}, true)), BuildReply(kReqPostNote, kStatusOk));
}

// bob is known but not logged in. Each case clears the recorded sends and sets KeepNotesForAway.
// archived counts the accepted posts, one note each. A user entry must match both the name and the
// machine of a known user, compared without case; with the flag off, only logged-in users pass.
TEST_F(NotePostingTest, AnonymousPostToAKnownUserWhoIsAwayIsKeptForTheirNextLogin) {
  AddUser("bob", "pc2");
  LogIn("cid", "pc3", "10.0.0.3", false);
  struct Case {
    const char* what;
    bool keep_for_away;
    std::vector<AddressEntry> to;
    uint32_t status;
    std::vector<std::string> sent;
  } cases[] = {
      {"bob away, names compared without case", true, {Address(kAddressUser, "BOB", "PC2")}, kStatusOk, {}},
      {"away bob and logged-in cid", true, {Address(kAddressUser, "bob", "pc2"), Address(kAddressUser, "cid", "pc3")},
       kStatusOk, {"10.0.0.3:"}},
      {"a user nobody knows", true, {Address(kAddressUser, "ghost", "pc2")}, kStatusPostFailed, {}},
      {"bob on a machine he never used", true, {Address(kAddressUser, "bob", "pc9")}, kStatusPostFailed, {}},
      {"the setting off: bob away is refused", false, {Address(kAddressUser, "bob", "pc2")}, kStatusPostFailed, {}},
      {"the setting off: logged-in cid still reached", false, {Address(kAddressUser, "cid", "pc3")}, kStatusOk,
       {"10.0.0.3:"}},
  };
  int archived = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CServerConfig::WriteFlag(server_value::kKeepNotesForAway, c.keep_for_away);
    net_.Clear();
    EXPECT_EQ(Post(PostRequest(c.to)), BuildReply(kReqPostNote, c.status));
    EXPECT_EQ(Deliveries(), c.sent);
    if (c.status == kStatusOk) ++archived;
    EXPECT_EQ(db_->archive().NumNotes(), archived);
  }
  // The first case is the note archived as 100, and the archive keeps the name as written,
  // BOB/PC2.
  ArchiveDetails kept;
  ASSERT_EQ(db_->archive().GetDetails(100, &kept), CNoteArchive::kArchiveOk);
  EXPECT_EQ(ListBlockNames(kept.users), std::vector<std::string>{"BOB/PC2"}) << "the archive holds the note for bob";
}

// The raw bytes name Administrator/server as the sender, yet the delivered note names ann/pc1, the
// login of the session that sent it.
TEST_F(NotePostingTest, AnIdentifiedNoteIsFromItsSessionsLoginAndAnonymousPostsCanBeTurnedOff) {
  LogInAnn();
  LogIn("bob", "pc2", "10.0.0.2", false);
  std::vector<uint8_t> forged = PostRequest({Address(kAddressUser, "bob", "pc2")}, true);
  NoteDatagram note = ReceivedDatagram<NoteDatagram>(std::span(forged).subspan(RequestBlock::kSize, NoteDatagram::kSize));
  note.set_user("Administrator");
  note.set_machine("server");
  std::ranges::copy(note.bytes(), forged.begin() + RequestBlock::kSize);
  EXPECT_EQ(Post(forged), BuildReply(kReqPostNote, kStatusOk));
  ASSERT_EQ(net_.sent().size(), 1u);
  NoteDatagram delivered = ReceivedDatagram<NoteDatagram>(net_.sent()[0].datagram.bytes());
  EXPECT_EQ(delivered.user() + "/" + delivered.machine(), "ann/pc1");

  // With anonymous posts off, an unidentified post is refused with request code 0 in the reply and
  // is not archived. The session's post still goes through, making two notes in all.
  CServerConfig::WriteFlag(server_value::kAnonymousPosts, false);
  EXPECT_EQ(Post(PostRequest({Address(kAddressUser, "bob", "pc2")})), BuildReply(0, kStatusNotValidated));
  EXPECT_EQ(Post(PostRequest({Address(kAddressUser, "bob", "pc2")}, true)), BuildReply(kReqPostNote, kStatusOk));
  EXPECT_EQ(db_->archive().NumNotes(), 2);
}

TEST_F(NotePostingTest, HostileAddressBlocksAreRefused) {
  const std::vector<AddressEntry> one = {Address(3, "x")};
  // Each head disagrees with the bytes that follow it. The last one announces four entries of
  // 0x40000000 bytes, 0x100000000 bytes in all, which does not fit in 32 bits.
  const std::vector<uint8_t> requests[] = {
      PostRequest(one, false, AddressEntry::kSize, 2),          // announces more than it sends
      PostRequest(one, false, 95),                              // entries of another size
      PostRequest(one, false, AddressEntry::kSize, 0xFFFFFFFF),  // a count no post can have
      PostRequest(one, false, 0x40000000, 4),
  };
  for (const auto& request : requests) EXPECT_EQ(Post(request), BuildReply(kReqPostNote, kStatusPostFailed));
  std::vector<uint8_t> cut = PostRequest({});
  // Shortened below the length it was built with, the post lacks part of what it announces.
  cut.resize(256 + 300);
  EXPECT_EQ(Post(cut), BuildReply(kReqPostNote, kStatusPostFailed));
  EXPECT_EQ(db_->archive().NumNotes(), 0);
  EXPECT_EQ(Post(PostRequest(one)), BuildReply(kReqPostNote, kStatusOk)) << "unknown types pass unchecked";
}

// Four admitted jobs block on the test's release and fill every place Admit allows. The fifth post
// is answered too busy while they still run.
TEST_F(NotePostingTest, FifthConcurrentPostIsTooBusy) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(posts_.Admit());
    posts_.Run([&] {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return release; });
    });
  }
  int socket = net_.Connect(PostRequest({}));
  ProcConnectMsg(*ctx_, socket, 1);
  EXPECT_EQ(net_.connection(socket).output, BuildReply(kReqPostNote, kStatusTooBusy));
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  WaitForDeliveries();
  EXPECT_TRUE(net_.sent().empty()) << "a refused note is neither archived nor delivered";
  EXPECT_EQ(db_->archive().NumNotes(), 0);
}

}  // namespace
