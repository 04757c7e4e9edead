/*
 * Tests ProcUdpMsg against a real client database and the recording FakeNet. They cover answers to
 * both kinds of search; acknowledgement, alive and logout changing a login; an early arrival time
 * keeping a logout from ending a newer login; datagrams that name a login counting only from its
 * address; the per-source search rate; and odd datagrams that are only logged. Tests that read
 * Log() first point CServerLog at a file under the machine root.
 */
#include "server/engine/udp_messages.h"

#include <map>

#include "server/engine/testing/engine_fixture.h"

namespace {

class UdpMessagesTest : public EngineTest {};

TEST_F(UdpMessagesTest, ClientDatagrams) {
  ctx_->server_info.set_machine("server");
  ProcUdpMsg(*ctx_, SearchDatagram(kMsgSearch), platform::InetAddr("10.0.0.4"));
  ProcUdpMsg(*ctx_, SearchDatagram(kMsgServerInfoRequest), platform::InetAddr("10.0.0.5"));
  // Each source is far under the burst, so each search gets one answer.
  ASSERT_EQ(net_.sent().size(), 2u);
  EXPECT_EQ(net_.sent()[0].to, "10.0.0.4");
  EXPECT_EQ(net_.sent()[1].datagram.id(), kMsgServerInfo);
  EXPECT_EQ(ReceivedDatagram<ServerInfoDatagram>(net_.sent()[1].datagram.bytes()).machine(), "server");

  AddUser("ann", "pc1");
  // Logged in from address 1, so the datagrams below must come from 1 to count.
  db_->clients().LogIn("ann", "pc1", 1, 2);
  MulticastAckDatagram ack;
  ack.set_user("ann");
  ack.set_machine("pc1");
  ProcUdpMsg(*ctx_, ack, 1);
  bool multicast = false;
  EXPECT_TRUE(db_->clients().IsLoggedIn("ann", "pc1", &multicast));
  EXPECT_TRUE(multicast);

  // One missed ping first, so the alive's reset of missed_pings to 0 can be seen.
  db_->clients().CountMissedPing("ann", "pc1");
  // A fixed clock lets last_seen be compared exactly.
  ctx_->now = [] { return 5555; };
  UserDatagram alive(kMsgAlive);
  alive.set_user("ann");
  alive.set_machine("pc1");
  ProcUdpMsg(*ctx_, alive, 1);
  std::vector<LoginEntry> entries;
  db_->clients().ListLoggedIn(LoginEntry::kSize, &entries);
  EXPECT_EQ(entries[0].last_seen(), 5555);
  EXPECT_EQ(entries[0].missed_pings(), 0u);

  UserDatagram logout(kMsgLogout);
  logout.set_user("ann");
  logout.set_machine("pc1");
  ProcUdpMsg(*ctx_, logout, 1);
  EXPECT_FALSE(db_->clients().IsLoggedIn("ann", "pc1"));
  // Still only the two search answers: none of the login datagrams sends anything back.
  EXPECT_EQ(net_.sent().size(), 2u);
}

// A program's logout is a datagram handled in its own time; the same user
// may log in again from the same machine before it is handled (a script's
// command ends, the desktop starts). It ends the login it was sent for, not
// the newer one.
TEST_F(UdpMessagesTest, ALogoutThatArrivedBeforeTheNewestLoginEndsNothing) {
  CServerLog::SetLog(machine_.root() + "/QuilletService.log", true);
  AddUser("ann", "pc1");
  db_->clients().LogIn("ann", "pc1", 1, 2);
  // Taken between the two logins, so the logout stands for the first one.
  const auto first_logout_arrived = std::chrono::steady_clock::now();
  db_->clients().LogIn("ann", "pc1", 1, 2);  // the next program of hers
  UserDatagram logout(kMsgLogout);
  logout.set_user("ann");
  logout.set_machine("pc1");
  ProcUdpMsg(*ctx_, logout, 1, first_logout_arrived);
  EXPECT_TRUE(db_->clients().IsLoggedIn("ann", "pc1"));
  // The expected line shows source 1 formatted as 1.0.0.0.
  EXPECT_NE(Log().find("[ProcUdpMsg()] Ignoring message id = 17 for user: ann on machine: pc1 from 1.0.0.0."),
            std::string::npos)
      << Log();
  // The arrival time defaults to now, after the second login, so this logout ends it.
  ProcUdpMsg(*ctx_, logout, 1);  // her own, after that login
  EXPECT_FALSE(db_->clients().IsLoggedIn("ann", "pc1"));
}

TEST_F(UdpMessagesTest, ALoginsDatagramsCountOnlyFromItsAddress) {
  CServerLog::SetLog(machine_.root() + "/QuilletService.log", true);
  AddUser("ann", "pc1");
  const uint32_t ann = platform::InetAddr("10.0.0.2"), stranger = platform::InetAddr("10.0.0.66");
  db_->clients().LogIn("ann", "pc1", ann, 2);
  // One missed ping is recorded, so an alive accepted from the stranger would show up as 0.
  db_->clients().CountMissedPing("ann", "pc1");
  for (uint16_t id : {kMsgMulticastAck, kMsgAlive, kMsgLogout}) {
    UserDatagram forged(id);
    forged.set_user("ann");
    forged.set_machine("pc1");
    // The acknowledgement needs its own type because its user and machine lie at other offsets
    // than UserDatagram's.
    MulticastAckDatagram ack;  // names the user and machine at other offsets
    ack.set_user("ann");
    ack.set_machine("pc1");
    ProcUdpMsg(*ctx_, id == kMsgMulticastAck ? static_cast<const Datagram&>(ack) : forged, stranger);
  }
  bool multicast = true;
  EXPECT_TRUE(db_->clients().IsLoggedIn("ann", "pc1", &multicast)) << "a forged logout";
  EXPECT_FALSE(multicast) << "a forged acknowledgement";
  std::vector<LoginEntry> entries;
  db_->clients().ListLoggedIn(LoginEntry::kSize, &entries);
  EXPECT_EQ(entries[0].missed_pings(), 1u) << "a forged alive";
  EXPECT_NE(Log().find("[ProcUdpMsg()] Ignoring message id = 17 for user: ann on machine: pc1 from 10.0.0.66."),
            std::string::npos);
}

TEST_F(UdpMessagesTest, SearchesAreAnsweredAtABoundedRatePerSource) {
  uint32_t now = 1000;
  // tick_ms captures now by reference, so moving now moves the limiter's clock.
  ctx_->tick_ms = [&] { return now; };
  const uint32_t flood = platform::InetAddr("10.0.0.66"), other = platform::InetAddr("10.0.0.4");
  // A hundred searches at one instant: only the first kBurst (50) are answered.
  for (int i = 0; i < 100; ++i) ProcUdpMsg(*ctx_, SearchDatagram(kMsgSearch), flood);
  ProcUdpMsg(*ctx_, SearchDatagram(kMsgServerInfoRequest), other);
  // One second later the test expects kPerSecond (20) more of the next hundred answered, 70 in
  // all.
  now += 1000;
  for (int i = 0; i < 100; ++i) ProcUdpMsg(*ctx_, SearchDatagram(kMsgSearch), flood);
  std::map<std::string, int> answers;
  for (const FakeNet::Sent& sent : net_.sent()) ++answers[sent.to];
  EXPECT_EQ(answers["10.0.0.66"], int{CSearchLimit::kBurst + CSearchLimit::kPerSecond});
  EXPECT_EQ(answers["10.0.0.4"], 1) << "another source is answered meanwhile";
  const std::string log = Log();
  const std::string line = "[ProcUdpMsg()] Searches from 10.0.0.66 come too fast, answering 20 a second.";
  ASSERT_NE(log.find(line), std::string::npos);
  // Searching again from just past the first match must find no second copy of the line.
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once while the flood goes on";
}

TEST_F(UdpMessagesTest, OddDatagramsAreLoggedAndChangeNothing) {
  CServerLog::SetLog(machine_.root() + "/QuilletService.log", true);
  UserDatagram logout(kMsgLogout);
  logout.set_user("nobody");
  logout.set_machine("pc9");
  // Nobody has no login, yet the test expects "logout OK": NotFrom passes it and LogOut accepts
  // it.
  ProcUdpMsg(*ctx_, logout, 1);
  ProcUdpMsg(*ctx_, Datagram(99), 1);
  Datagram odd_version(kMsgNote);
  // Byte 2 is changed so that the version no longer matches, which must only be logged.
  odd_version.bytes()[2] = 2;
  ProcUdpMsg(*ctx_, odd_version, 1);
  ProcUdpMsg(*ctx_, Datagram(kMsgPing), 1);
  ProcUdpMsg(*ctx_, ProbeDatagram(), 1);  // the server's own probe, back from the group
  std::string log = Log();
  EXPECT_NE(log.find("[ProcUdpMsg()] User: nobody on Machine: pc9 logout OK.\r\n"), std::string::npos);
  EXPECT_NE(log.find("[ProcUdpMsg()] Unknown message, message id = 99. Ignoring\r\n"), std::string::npos);
  EXPECT_NE(log.find("[ProcUdpMsg()] Unknown message version.\r\n"), std::string::npos);
  // The probe that comes back from the group must pass without the unknown-message line.
  EXPECT_EQ(log.find("message id = 205"), std::string::npos);
  EXPECT_TRUE(net_.sent().empty());
}

}  // namespace
