#include "server/engine/connect_requests.h"

#include "server/engine/testing/engine_fixture.h"

namespace {

class ConnectRequestsTest : public EngineTest {
 protected:
  // Sends one request and gives back what the server answered.
  FakeNet::Connection Request(std::vector<uint8_t> input) {
    int socket = net_.Connect(std::move(input));
    ProcConnectMsg(*ctx_, socket, 1);
    FakeNet::Connection c = net_.connection(socket);
    EXPECT_TRUE(c.closed) << "every request ends with its connection closed";
    return c;
  }
  FakeNet::Connection Request(const RequestBlock& block) { return Request(Bytes(block)); }
};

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
  db_->clients().LogIn("ann", "pc1", 1, 2);
  EXPECT_EQ(Request(Block(kReqAllGroups, true)).output, BuildReply(0, kStatusNotValidated))
      << "logged in, but not with this session";
  LogInAnn();
  EXPECT_EQ(platform::GetFixed32(Request(Block(kReqAllGroups, true)).output, 7), 100u);
  RequestBlock as_bob = Block(kReqAllGroups, true);
  as_bob.set_id_user("bob");
  EXPECT_EQ(Request(as_bob).output, BuildReply(0, kStatusNotValidated)) << "ann's session does not speak for bob";

  RequestBlock not_a_connection = Block(kReqAllGroups);
  platform::PutFixed16(not_a_connection.bytes(), 0, 12);
  EXPECT_EQ(Request(not_a_connection).output, BuildReply(0, kStatusBadRequest));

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
  db_->clients().MulticastReport("bob", "pc2", 1);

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

  RequestBlock members = Block(kReqGroupUsers);
  members.set_group("Staff");
  FakeNet::Connection group = Request(members);
  ASSERT_EQ(platform::GetFixed32(group.output, 11), 1u);
  EXPECT_EQ(entry(group.output, 0).user(), "bob");
  EXPECT_EQ(entry(group.output, 0).logged_in(), 1);
  members.set_group("");
  EXPECT_EQ(platform::GetFixed32(Request(members).output, 11), 0u) << "an empty name matches nobody";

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
  std::vector<uint8_t> text(8 + 6, 0);
  platform::PutFixed32(text, 0, 6);
  std::copy_n("hello", 5, text.begin() + 8);
  int32_t id;
  for (int i = 0; i < 3; ++i) db_->archive().ArchiveNote({}, {}, std::span<const uint8_t>(text), "ann", "pc1", &id);
  db_->archive().DeleteNote(101);
  FakeNet::Connection list = Request(Block(kReqNoteArchive));
  ASSERT_EQ(platform::GetFixed32(list.output, 3), 8u + 2 * 204);
  EXPECT_EQ(platform::GetFixed32(list.output, 15), 204u);
  EXPECT_EQ(platform::GetFixed32(list.output, 19 + 4), 100u);
  EXPECT_EQ(platform::GetFixed32(list.output, 19 + 204 + 4), 102u);
}

}  // namespace
