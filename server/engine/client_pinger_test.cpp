/*
 * Drives CClientPinger::PingClients by hand on the fixture's engine, replacing now and, in one
 * case, tick_ms so each cycle's clocks are chosen by the test. Each case then checks what the fake
 * network recorded and who is still logged in. The cases cover the table-size tiers, a quiet
 * unicast login pinged twice and then logged out, one shared group ping per idle interval, and a
 * wall clock set back while the tick count runs on.
 */
#include "server/engine/client_pinger.h"

#include "server/engine/testing/engine_fixture.h"

namespace {

class ClientPingerTest : public EngineTest {
 protected:
  std::vector<LoginEntry> Logins() {
    std::vector<LoginEntry> entries;
    // A 1 MiB byte budget lists every login these tests create.
    db_->clients().ListLoggedIn(1 << 20, &entries);
    return entries;
  }
  int32_t now_ = 1000000;
};

TEST_F(ClientPingerTest, ParametersFollowTheTableSize) {
  // The sizes sit on both sides of the 50 and 500 boundaries; missed_limit is 2 in every tier and
  // is not compared.
  const std::pair<size_t, PingParameters> cases[] = {{49, {10, 2, 50, 5000, 10000}},
                                                      {50, {18, 2, 40, 8000, 12000}},
                                                      {120, {20, 2, 20, 15000, 20000}},
                                                      {499, {20, 2, 20, 20000, 30000}},
                                                      {500, {35, 2, 15, 25000, 35000}}};
  for (const auto& [n, p] : cases) {
    PingParameters got = PingParametersFor(n);
    EXPECT_EQ(got.idle_minutes, p.idle_minutes) << n;
    EXPECT_EQ(got.pings_per_cycle, p.pings_per_cycle) << n;
    EXPECT_EQ(got.answer_window_ms, p.answer_window_ms) << n;
    EXPECT_EQ(got.cycle_period_ms, p.cycle_period_ms) << n;
  }
  // 120 logins select the third tier: a 20000 ms period and a 15000 ms answer window carried by
  // the last datagram sent.
  for (int i = 0; i < 120; ++i) db_->clients().LogIn("u" + std::to_string(i), "p", 1, 2);
  CClientPinger pinger(*ctx_);
  pinger.InitVars();
  pinger.PingClients(Logins());
  EXPECT_EQ(pinger.parameters().cycle_period_ms, 20000u);
  ASSERT_FALSE(net_.sent().empty());
  EXPECT_EQ(ReceivedDatagram<PingDatagram>(net_.sent().back().datagram.bytes()).window_ms(), 15000u);
}

TEST_F(ClientPingerTest, QuietUnicastClientIsPingedTwiceThenLoggedOut) {
  ctx_->now = [this] { return now_; };
  db_->clients().LogIn("ann", "pc1", platform::InetAddr("10.0.0.1"), 50398);
  db_->clients().LogIn("bob", "pc2", platform::InetAddr("10.0.0.2"), 50398);
  // With under 50 logins the idle time is 10 minutes, so only ann's 11 quiet minutes exceed it;
  // bob's 9 do not.
  db_->clients().SeenAlive("ann", "pc1", now_ - 11 * 60, 0);
  db_->clients().SeenAlive("bob", "pc2", now_ - 9 * 60, 0);
  CClientPinger pinger(*ctx_);
  pinger.InitVars();

  auto unicast_pings = [&] {
    std::vector<std::string> to;
    for (const auto& s : net_.sent())
      if (s.to != "group") to.push_back(s.to);
    return to;
  };
  pinger.PingClients(Logins());
  EXPECT_EQ(unicast_pings(), std::vector<std::string>{"10.0.0.1"}) << "only the client quiet for 11 minutes";
  now_ += 10;
  // The first cycle counted one missed ping for ann; that count alone triggers this second ping.
  pinger.PingClients(Logins());
  EXPECT_EQ(unicast_pings(), (std::vector<std::string>{"10.0.0.1", "10.0.0.1"})) << "a missed ping is repeated";
  now_ += 10;
  // Two missed pings reach the limit of 2, so this cycle logs ann out instead of pinging.
  pinger.PingClients(Logins());
  EXPECT_FALSE(db_->clients().IsLoggedIn("ann", "pc1")) << "two missed pings log the client out";
  EXPECT_TRUE(db_->clients().IsLoggedIn("bob", "pc2"));
}

TEST_F(ClientPingerTest, AnsweringClientStaysAndMulticastClientsShareOnePing) {
  ctx_->now = [this] { return now_; };
  db_->clients().LogIn("ann", "pc1", 1, 2);
  db_->clients().MulticastReport("ann", "pc1", 1);
  CClientPinger pinger(*ctx_);
  pinger.InitVars();
  pinger.PingClients(Logins());
  auto group_pings = [&] {
    int n = 0;
    for (const auto& s : net_.sent()) n += s.to == "group";
    return n;
  };
  // The first cycle sends the group ping because the last multicast time starts at 0.
  EXPECT_EQ(group_pings(), 1);
  now_ += 60;
  pinger.PingClients(Logins());
  // 60 seconds is under the 600-second idle time, so no second group ping goes out.
  EXPECT_EQ(group_pings(), 1) << "one multicast ping per idle interval";
  db_->clients().SeenAlive("ann", "pc1", now_, 0);  // ann answers
  for (int i = 0; i < 3; ++i) {
    // 601 seconds exceeds the 600-second idle time, so each of the three cycles sends one group
    // ping: 1 + 3 = 4.
    now_ += 10 * 60 + 1;
    pinger.PingClients(Logins());
    // Answers recorded between cycles are what keep ann logged in through four group pings.
    db_->clients().SeenAlive("ann", "pc1", now_, 0);
  }
  EXPECT_EQ(group_pings(), 4);
  EXPECT_TRUE(db_->clients().IsLoggedIn("ann", "pc1"));
}

// The wall clock set back an hour: the quiet time goes on by the tick
// count, so a login that went quiet is pinged (and the multicast ping sent)
// after the idle time all the same.
TEST_F(ClientPingerTest, AClockSetBackDelaysNoPing) {
  uint32_t tick = 5000;
  ctx_->now = [this] { return now_; };
  ctx_->tick_ms = [&tick] { return tick; };
  db_->clients().LogIn("ann", "pc1", platform::InetAddr("10.0.0.1"), 50398);
  db_->clients().LogIn("cid", "pc3", 3, 2);
  db_->clients().MulticastReport("cid", "pc3", 1);
  CClientPinger pinger(*ctx_);
  pinger.InitVars();
  // Records ann's quiet start and the last group ping at tick 5000, with the table time at now_.
  pinger.PingClients(Logins());  // the first multicast ping; ann seen just now
  net_.Clear();
  // Set back an hour, the table time cannot exceed the 600-second idle time for an hour, so only
  // the tick count can trigger pings.
  now_ -= 3600;
  for (int minute = 1; minute <= 9; ++minute) {
    tick += 60 * 1000;
    pinger.PingClients(Logins());
  }
  EXPECT_TRUE(net_.sent().empty()) << "nine quiet minutes";
  // 9 × 60 + 61 = 601 seconds on the tick count since tick 5000, one past the idle time.
  tick += 61 * 1000;
  pinger.PingClients(Logins());
  std::vector<std::string> to;
  for (const auto& sent : net_.sent()) to.push_back(sent.to);
  // The unicast loop runs before the multicast step, so ann's ping precedes the group ping.
  EXPECT_EQ(to, (std::vector<std::string>{"10.0.0.1", "group"}));
}

}  // namespace
