/*
 * Drives CLoginGuard with a clock the test sets by hand (now_), so holds, spacing and forgetting
 * are checked without any real waiting.
 */
#include "server/com/login_guard.h"

#include <gtest/gtest.h>

namespace {

class LoginGuardTest : public ::testing::Test {
 protected:
  // Fails n logins of the administrator from address.
  void Fail(uint32_t address, uint32_t n) {
    // Each round counts one failure against the address and one against the administrator's user
    // record.
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_TRUE(guard_.Admit("Administrator", "srv", address).admitted);
      guard_.Failed("Administrator", "srv", address);
    }
  }

  uint64_t now_ = 1'000'000;
  CLoginGuard guard_{[this] { return now_; }};
};

TEST_F(LoginGuardTest, AnAddressIsHeldForDoublingTimesAfterItsFreeFailures) {
  Fail(7, CLoginGuard::kFreeFailures);
  // A different case of user and machine reaches the same user record, but the address hold
  // refuses first.
  CLoginGuard::Admission held = guard_.Admit("administrator", "SRV", 7);
  EXPECT_FALSE(held.admitted);
  EXPECT_EQ(held.held_for_ms, CLoginGuard::kFirstHoldMs);
  EXPECT_TRUE(held.first_refusal);
  EXPECT_FALSE(guard_.Admit("Administrator", "srv", 7).first_refusal) << "logged once per hold";
  // Address 8 is not held. The user already has kFreeFailures, so this call takes the first turn
  // with wait 0.
  EXPECT_TRUE(guard_.Admit("Administrator", "srv", 8).admitted) << "another address is not held";

  // Each failure after a hold holds twice as long, up to the bound.
  const uint32_t holds[] = {2000, 4000, 8000, 16000, 32000, 60000, 60000};
  for (uint32_t hold : holds) {
    // Advancing by the hold reaches held_until exactly, which Admit no longer refuses.
    now_ += guard_.Admit("Administrator", "srv", 7).held_for_ms;
    Fail(7, 1);
    EXPECT_EQ(guard_.Admit("Administrator", "srv", 7).held_for_ms, hold);
  }
  // Past kForgetMs since the last failure, Find resets both the address and the user record.
  now_ += CLoginGuard::kForgetMs + CLoginGuard::kMaxHoldMs;
  EXPECT_TRUE(guard_.Admit("Administrator", "srv", 7).admitted) << "forgotten after a quiet time";
}

TEST_F(LoginGuardTest, AUsersChecksAreSpacedAfterItsFreeFailuresAndASuccessClearsThem) {
  // No address reaches kFreeFailures, but the user does.
  for (uint32_t a = 1; a <= CLoginGuard::kFreeFailures; ++a) Fail(a, 1);  // from many addresses
  uint32_t waits[12];
  for (uint32_t& wait : waits) {
    CLoginGuard::Admission admission = guard_.Admit("Administrator", "srv", 100);
    wait = admission.admitted ? admission.wait_ms : 99999;
  }
  // At one fixed time the turns wait 0, 1000, …, 10000 ms; the twelfth would wait 11000 ms, more
  // than kMaxWaitMs.
  for (uint32_t i = 0; i <= CLoginGuard::kMaxWaitMs / CLoginGuard::kUserSpacingMs; ++i)
    EXPECT_EQ(waits[i], i * CLoginGuard::kUserSpacingMs);
  EXPECT_EQ(waits[11], 99999u) << "a caller that would wait too long is refused";

  guard_.Succeeded("Administrator", "srv", 100);
  CLoginGuard::Admission admission = guard_.Admit("Administrator", "srv", 100);
  EXPECT_TRUE(admission.admitted);
  EXPECT_EQ(admission.wait_ms, 0u);
}

}  // namespace
