#include "server/engine/udp_messages.h"

#include "server/engine/testing/engine_fixture.h"

namespace {

class UdpMessagesTest : public EngineTest {};

TEST_F(UdpMessagesTest, ClientDatagrams) {
  ctx_->server_info.set_machine("server");
  ProcUdpMsg(*ctx_, SearchDatagram(kMsgSearch), platform::InetAddr("10.0.0.4"));
  ProcUdpMsg(*ctx_, SearchDatagram(kMsgServerInfoRequest), platform::InetAddr("10.0.0.5"));
  ASSERT_EQ(net_.sent().size(), 2u);
  EXPECT_EQ(net_.sent()[0].to, "10.0.0.4");
  EXPECT_EQ(net_.sent()[1].datagram.id(), kMsgServerInfo);
  EXPECT_EQ(ReceivedDatagram<ServerInfoDatagram>(net_.sent()[1].datagram.bytes()).machine(), "server");

  AddUser("ann", "pc1");
  db_->clients().LogIn("ann", "pc1", 1, 2);
  MulticastAckDatagram ack;
  ack.set_user("ann");
  ack.set_machine("pc1");
  ProcUdpMsg(*ctx_, ack, 1);
  bool multicast = false;
  EXPECT_TRUE(db_->clients().IsLoggedIn("ann", "pc1", &multicast));
  EXPECT_TRUE(multicast);

  db_->clients().CountMissedPing("ann", "pc1");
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
  EXPECT_EQ(net_.sent().size(), 2u);
}

TEST_F(UdpMessagesTest, OddDatagramsAreLoggedAndChangeNothing) {
  CServerLog::SetLog(machine_.root() + "/QuilletService.log", true);
  UserDatagram logout(kMsgLogout);
  logout.set_user("nobody");
  logout.set_machine("pc9");
  ProcUdpMsg(*ctx_, logout, 1);
  ProcUdpMsg(*ctx_, Datagram(99), 1);
  Datagram odd_version(kMsgNote);
  odd_version.bytes()[2] = 2;
  ProcUdpMsg(*ctx_, odd_version, 1);
  ProcUdpMsg(*ctx_, Datagram(kMsgPing), 1);
  ProcUdpMsg(*ctx_, ProbeDatagram(), 1);  // the server's own probe, back from the group
  std::string log = Log();
  EXPECT_NE(log.find("[ProcUdpMsg()] User: nobody on Machine: pc9 logout OK.\r\n"), std::string::npos);
  EXPECT_NE(log.find("[ProcUdpMsg()] Unknown message, message id = 99. Ignoring\r\n"), std::string::npos);
  EXPECT_NE(log.find("[ProcUdpMsg()] Unknown message version.\r\n"), std::string::npos);
  EXPECT_EQ(log.find("message id = 205"), std::string::npos);
  EXPECT_TRUE(net_.sent().empty());
}

}  // namespace
