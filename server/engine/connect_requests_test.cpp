/*
 * Drives ProcConnectMsg through the fake network. Each request's bytes go in on a fresh
 * connection, and the test reads back what was written before the connection closed. An answer
 * starts with an 11-byte head: the request code at offset 2, a byte count at offset 3 and the
 * status at offset 7. A list answer adds an 8-byte list head, with the count at offset 11 and the
 * entry size at offset 15, and its entries start at offset 19. The cases cover lists from empty
 * and filled stores, refusals of unvalidated or malformed requests, and GetCatchUp's choice of
 * notes, paging and guards against other logins' notes.
 */
#include "server/engine/connect_requests.h"

#include "server/engine/testing/engine_fixture.h"
#include "shared/records/archived_note.h"

namespace {

class ConnectRequestsTest : public EngineTest {
 protected:
  // Sends one request and gives back what the server answered.
  FakeNet::Connection Request(std::vector<uint8_t> input) {
    // Every request comes from peer address 1. The closed check runs for each request, including
    // those answered with nothing.
    int socket = net_.Connect(std::move(input));
    ProcConnectMsg(*ctx_, socket, 1);
    FakeNet::Connection c = net_.connection(socket);
    EXPECT_TRUE(c.closed) << "every request ends with its connection closed";
    return c;
  }
  FakeNet::Connection Request(const RequestBlock& block) { return Request(Bytes(block)); }
};

// Nothing is listed, so each answer is the two heads alone: 11 + 8 = 19 bytes, with count 0 at
// offset 11. The entry size at offset 15 is 51 for a group name and 141 for a user entry.
TEST_F(ConnectRequestsTest, EmptyServerAnswersNineteenBytesForGroups) {
  EXPECT_EQ(Request(Block(kReqAllGroups)).output,
            (std::vector<uint8_t>{10, 0, 1, 8, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 51, 0, 0, 0}));
  FakeNet::Connection active = Request(Block(kReqActiveUsers));
  ASSERT_EQ(active.output.size(), 19u);
  EXPECT_EQ(platform::GetFixed32(active.output, 7), 100u);
  EXPECT_EQ(platform::GetFixed32(active.output, 15), 141u);
}

TEST_F(ConnectRequestsTest, RefusalsAndRejections) {
  // Identified with a session from before the server's start, or not logged in.
  EXPECT_EQ(Request(Block(kReqAllGroups, true, kSession + 1)).output, BuildReply(0, kStatusNotValidated));
  EXPECT_EQ(Request(Block(kReqAllGroups, true)).output, BuildReply(0, kStatusNotValidated));
  // A login made without the session the block carries still fails the check, so the session must
  // match the one the login holds.
  db_->clients().LogIn("ann", "pc1", 1, 2);
  EXPECT_EQ(Request(Block(kReqAllGroups, true)).output, BuildReply(0, kStatusNotValidated))
      << "logged in, but not with this session";
  // After LogInAnn the same identified request passes and reads 100 at offset 7, as the successful
  // empty answer above did.
  LogInAnn();
  EXPECT_EQ(platform::GetFixed32(Request(Block(kReqAllGroups, true)).output, 7), 100u);
  RequestBlock as_bob = Block(kReqAllGroups, true);
  as_bob.set_id_user("bob");
  EXPECT_EQ(Request(as_bob).output, BuildReply(0, kStatusNotValidated)) << "ann's session does not speak for bob";

  // Changing the 16-bit field at offset 0 of the block turns the request into a bad request,
  // answered with kStatusBadRequest.
  RequestBlock not_a_connection = Block(kReqAllGroups);
  platform::PutFixed16(not_a_connection.bytes(), 0, 12);
  EXPECT_EQ(Request(not_a_connection).output, BuildReply(0, kStatusBadRequest));

  // The remaining malformed inputs get no answer at all, only the close: an unknown code, a
  // changed field at offset 108, a block cut to 100 bytes, and no bytes.
  RequestBlock unknown_code = Block(9);
  EXPECT_TRUE(Request(unknown_code).output.empty());
  RequestBlock unknown_request = Block(kReqAllGroups);
  platform::PutFixed16(unknown_request.bytes(), 108, 24);
  EXPECT_TRUE(Request(unknown_request).output.empty());
  std::vector<uint8_t> short_block = Bytes(Block(kReqAllGroups));
  short_block.resize(100);
  EXPECT_TRUE(Request(short_block).output.empty());
  EXPECT_TRUE(Request(std::vector<uint8_t>{}).output.empty()) << "a client that sends nothing";
}

TEST_F(ConnectRequestsTest, UserListsCarryTheirFlags) {
  AddUser("ann", "pc1");
  AddUser("bob", "pc2");
  db_->groups().AddGroup("staff");
  db_->clients().Subscribe("bob", "pc2", "STAFF");
  db_->clients().LogIn("bob", "pc2", 1, 2);
  // bob's login and multicast report set the flags his entry shows below, while ann stays logged
  // out.
  db_->clients().MulticastReport("bob", "pc2", 1);

  // The Administrator comes first, ahead of the two added users, and each entry is 141 bytes after
  // the 19-byte heads.
  FakeNet::Connection all = Request(Block(kReqAllUsers));
  ASSERT_EQ(platform::GetFixed32(all.output, 11), 3u);
  ASSERT_EQ(all.output.size(), 11u + 8 + 3 * 141);
  auto entry = [&](const std::vector<uint8_t>& out, int i) {
    UserEntry e;
    e.Assign(std::span<const uint8_t>(out).subspan(19 + i * 141, 141));
    return e;
  };
  EXPECT_EQ(entry(all.output, 0).user(), "Administrator");
  EXPECT_EQ(entry(all.output, 0).admin(), 1);
  EXPECT_EQ(entry(all.output, 2).user(), "bob");
  EXPECT_EQ(entry(all.output, 2).logged_in(), 1);
  EXPECT_EQ(entry(all.output, 2).multicast(), 1);
  EXPECT_EQ(entry(all.output, 1).logged_in(), 0);

  // The group was added as "staff" and subscribed as "STAFF". Asking for "Staff" still finds bob,
  // so the match ignores case.
  RequestBlock members = Block(kReqGroupUsers);
  members.set_group("Staff");
  FakeNet::Connection group = Request(members);
  ASSERT_EQ(platform::GetFixed32(group.output, 11), 1u);
  EXPECT_EQ(entry(group.output, 0).user(), "bob");
  EXPECT_EQ(entry(group.output, 0).logged_in(), 1);
  members.set_group("");
  EXPECT_EQ(platform::GetFixed32(Request(members).output, 11), 0u) << "an empty name matches nobody";

  // The subscribed group comes back spelled as bob subscribed it, read as a 51-byte text field. An
  // unknown user gets kStatusPostFailed and no list.
  RequestBlock bobs = Block(kReqSubscribedGroups);
  bobs.set_user("bob");
  bobs.set_machine("pc2");
  FakeNet::Connection subscribed = Request(bobs);
  EXPECT_EQ(platform::GetFixed32(subscribed.output, 11), 1u);
  EXPECT_EQ(platform::GetTextField(subscribed.output, 19, 51), "STAFF");
  bobs.set_user("nobody");
  EXPECT_EQ(Request(bobs).output, BuildReply(0, kStatusPostFailed));
}

TEST_F(ConnectRequestsTest, ArchiveListSummarisesEveryLiveNote) {
  // Each note's text block is a 32-bit length of 6, then "hello" from offset 8 followed by its
  // terminating zero.
  std::vector<uint8_t> text(8 + 6, 0);
  platform::PutFixed32(text, 0, 6);
  std::copy_n("hello", 5, text.begin() + 8);
  int32_t id;
  for (int i = 0; i < 3; ++i) db_->archive().ArchiveNote({}, {}, std::span<const uint8_t>(text), "ann", "pc1", &id);
  // The three notes took identifiers 100, 101 and 102. Deleting 101 leaves two 204-byte summaries,
  // so the byte count at offset 3 is 8 + 408, and each summary holds its identifier at offset 4.
  db_->archive().DeleteNote(101);
  FakeNet::Connection list = Request(Block(kReqNoteArchive));
  ASSERT_EQ(platform::GetFixed32(list.output, 3), 8u + 2 * 204);
  EXPECT_EQ(platform::GetFixed32(list.output, 15), 204u);
  EXPECT_EQ(platform::GetFixed32(list.output, 19 + 4), 100u);
  EXPECT_EQ(platform::GetFixed32(list.output, 19 + 204 + 4), 102u);
}

class CatchUpTest : public ConnectRequestsTest {
 protected:
  void SetUp() override {
    ConnectRequestsTest::SetUp();
    // ann is subscribed to staff and OPS but not to other, and she is logged in with the session
    // that the catch-up blocks carry.
    for (const char* g : {"staff", "ops", "other"}) db_->groups().AddGroup(g);
    AddUser("ann", "pc1");
    db_->clients().Subscribe("ann", "pc1", "staff");
    db_->clients().Subscribe("ann", "pc1", "OPS");
    LogInAnn();
  }
  int32_t Archive(const std::vector<std::string>& groups, const std::vector<std::string>& users,
                  const std::string& text = "note") {
    // Archives a note from bob/pc2 to the given group names and user/machine names, and returns
    // the identifier the archive gave it.
    int32_t id = 0;
    ArchiveBlock text_block = TextBlock(text);
    EXPECT_EQ(db_->archive().ArchiveNote(ListBlock(groups, kArchivedGroupSize), ListBlock(users, kArchivedUserSize),
                                         std::span<const uint8_t>(text_block), "bob", "pc2", &id),
              CNoteArchive::kArchiveOk);
    return id;
  }
  static std::vector<uint8_t> CatchUp(int32_t since, RequestBlock block = Block(kReqCatchUp, true)) {
    CatchUpBody body;
    body.set_since(since);
    // A catch-up request is the request block followed directly by the body, which holds the
    // identifier to start above.
    std::vector<uint8_t> bytes(RequestBlock::kSize + CatchUpBody::kSize);
    std::ranges::copy(block.bytes(), bytes.begin());
    std::ranges::copy(body.bytes(), bytes.begin() + RequestBlock::kSize);
    return bytes;
  }
  // The answer's notes as "id:group" lines; the answer must be a note list.
  std::vector<std::string> Notes(int32_t since) {
    std::vector<uint8_t> out = Request(CatchUp(since)).output;
    EXPECT_GE(out.size(), 19u);
    if (out.size() < 19) return {};
    // Offset 2 echoes the request code, and every entry must be a whole NoteDatagram.
    EXPECT_EQ(out[2], kReqCatchUp);
    EXPECT_EQ(platform::GetFixed32(out, 7), kStatusOk);
    EXPECT_EQ(platform::GetFixed32(out, 15), NoteDatagram::kSize);
    const uint32_t count = platform::GetFixed32(out, 11);
    EXPECT_EQ(out.size(), 19u + count * NoteDatagram::kSize);
    std::vector<std::string> lines;
    // The loop also stops at the end of the output, so a short answer fails the size check above
    // instead of being read past its end.
    for (uint32_t i = 0; i < count && 19 + (i + 1) * NoteDatagram::kSize <= out.size(); ++i) {
      NoteDatagram note = ReceivedDatagram<NoteDatagram>(
          std::span<const uint8_t>(out).subspan(19 + i * NoteDatagram::kSize, NoteDatagram::kSize));
      EXPECT_EQ(note.id(), kMsgNote);
      lines.push_back(std::to_string(note.archive_id()) + ":" + note.group());
    }
    return lines;
  }
};

TEST_F(CatchUpTest, AnswersWhatLiveDeliveryWouldHaveSentTheLogin) {
  Archive({}, {});                              // 100 everybody
  Archive({}, {"ann/pc1"});                     // 101 ann by name
  Archive({}, {"ANN/Pc1", "cid/pc3"});          // 102 names without regard to case
  Archive({}, {"bob/pc2"});                     // 103 another user
  Archive({}, {"ann/pc9"});                     // 104 ann on another machine
  Archive({"Staff"}, {});                       // 105 a group of hers
  Archive({"other"}, {});                       // 106 a group not hers
  Archive({"ops", "staff"}, {});                // 107 two of her groups: once, as the first
  Archive({"other"}, {"ann/pc1"});              // 108 by name beside a group not hers
  Archive({"staff"}, {"ann/pc1"});              // 109 by name and by group: the group's copy
  const int32_t gone = Archive({}, {});         // 110 deleted
  ASSERT_EQ(db_->archive().DeleteNote(gone), CNoteArchive::kArchiveOk);
  Archive({}, {}, "last");                      // 111

  // The labels follow DeliveryGroupFor. 105 keeps the note's spelling "Staff", 107 takes ops as
  // the first of its groups she subscribes to, and 108 reaches her by name with no group. 103, 104
  // and 106 are left out.
  const std::vector<std::string> all = {"100:", "101:", "102:", "105:Staff", "107:ops", "108:", "109:staff", "111:"};
  // Any starting point below 100, negative ones included, gives every note. Only identifiers above
  // since come back, so a deleted identifier is simply skipped.
  for (int32_t since : {0, -1, INT32_MIN, 99}) EXPECT_EQ(Notes(since), all) << since;
  EXPECT_EQ(Notes(100), std::vector<std::string>(all.begin() + 1, all.end()));
  EXPECT_EQ(Notes(104), (std::vector<std::string>{"105:Staff", "107:ops", "108:", "109:staff", "111:"}));
  EXPECT_EQ(Notes(110), std::vector<std::string>{"111:"}) << "above a deleted identifier";
  EXPECT_TRUE(Notes(111).empty());
  EXPECT_TRUE(Notes(INT32_MAX).empty());

  // The entry is the datagram live delivery sends.
  std::vector<uint8_t> out = Request(CatchUp(110)).output;
  ASSERT_EQ(out.size(), 19u + NoteDatagram::kSize);
  NoteDatagram note = ReceivedDatagram<NoteDatagram>(std::span<const uint8_t>(out).subspan(19));
  EXPECT_EQ(note.version(), kWireVersion);
  EXPECT_EQ(note.user() + "/" + note.machine(), "bob/pc2");
  EXPECT_EQ(note.text(), "last");
  ArchiveDetails details;
  ASSERT_EQ(db_->archive().GetDetails(111, &details), CNoteArchive::kArchiveOk);
  // The datagram's time is the archive header's time, cast to the datagram's unsigned field.
  EXPECT_EQ(note.time(), static_cast<uint32_t>(details.header.time()));

  // Subscriptions count as they are now.
  db_->clients().Unsubscribe("ann", "pc1", "ops");
  // With ops gone, 107 is now labelled with staff, its second group, and every note of hers above
  // 106 still comes.
  EXPECT_EQ(Notes(106), (std::vector<std::string>{"107:staff", "108:", "109:staff", "111:"}));
}

TEST_F(CatchUpTest, AReplyHoldsAtMostAHundredNotesInOrder) {
  // Identifiers 100 to 349 alternate between everybody and ann by name, so all 250 are hers, while
  // 350 goes to bob alone.
  for (int i = 0; i < 250; ++i) Archive({}, i % 2 ? std::vector<std::string>{"ann/pc1"} : std::vector<std::string>{});
  Archive({}, {"bob/pc2"});
  int32_t since = 0, expected = 100;
  // Pages of 100, 100 and 50 follow on without gaps. A fourth request above 349 finds nothing,
  // because 350 is not hers. std::stoi reads the identifier before the colon of the last line.
  for (size_t size : {100u, 100u, 50u, 0u}) {
    std::vector<std::string> notes = Notes(since);
    ASSERT_EQ(notes.size(), size);
    for (const std::string& line : notes) EXPECT_EQ(line, std::to_string(expected++) + ":");
    if (!notes.empty()) since = std::stoi(notes.back());
  }
}

TEST_F(CatchUpTest, HostileRequestsGetARefusalAndNobodyElsesNotes) {
  Archive({}, {"ann/pc1"});
  Archive({}, {"bob/pc2"});
  AddUser("bob", "pc2");
  // bob is logged in with his own session, so the refusals below are not for want of a login.
  db_->clients().LogIn("bob", "pc2", 7, 2, {kSession + 7, false});
  EXPECT_EQ(Request(CatchUp(0, Block(kReqCatchUp, false))).output, BuildReply(0, kStatusNotValidated))
      << "anonymous";
  EXPECT_EQ(Request(CatchUp(0, Block(kReqCatchUp, true, kSession + 1))).output, BuildReply(0, kStatusNotValidated))
      << "a forged session";
  RequestBlock as_bob = Block(kReqCatchUp, true);
  as_bob.set_id_user("bob");
  as_bob.set_id_machine("pc2");
  EXPECT_EQ(Request(CatchUp(0, as_bob)).output, BuildReply(0, kStatusNotValidated)) << "ann's session for bob";
  // Only the identifying names and the session choose whose notes come. The other user and machine
  // fields naming bob leave ann's answer unchanged: note 100 alone.
  RequestBlock about_bob = Block(kReqCatchUp, true);
  about_bob.set_user("bob");
  about_bob.set_machine("pc2");
  std::vector<uint8_t> out = Request(CatchUp(0, about_bob)).output;
  ASSERT_EQ(platform::GetFixed32(out, 11), 1u) << "the request's other names count for nothing";
  EXPECT_EQ(ReceivedDatagram<NoteDatagram>(std::span<const uint8_t>(out).subspan(19)).archive_id(), 100);

  // A body only three bytes long, and a request with no body at all, are both answered as bad
  // requests.
  std::vector<uint8_t> short_body = CatchUp(0);
  short_body.resize(RequestBlock::kSize + 3);
  EXPECT_EQ(Request(short_body).output, BuildReply(0, kStatusBadRequest));
  EXPECT_EQ(Request(Bytes(Block(kReqCatchUp, true))).output, BuildReply(0, kStatusBadRequest)) << "no body";
}

}  // namespace
