/*
 * Checks the texts and exit statuses that quillctl derives from a failed login or request. Each
 * login case pairs an HRESULT and a login status with the exit status and message
 * DescribeLoginFailure must give for the name "ann/pc1". The request cases feed FailureReason an
 * HRESULT and the server's code and compare the phrase it returns.
 */
#include "ctl/failure_text.h"

#include <gtest/gtest.h>

#include "shared/com/note_interface.h"
#include "shared/com/note_server_interface.h"

namespace {

// The table shows that the HRESULT outranks the status. A refusal result gives kExitRefused even
// with kLoginServerNotFound. Plain E_FAIL gives kExitNoServer with that status but kExitFailed
// with kLoginImpossible. RPC_S_SERVER_UNAVAILABLE gives kExitNoServer.
TEST(FailureText, LoginFailuresByCause) {
  const struct {
    platform::HRESULT hr;
    int32_t status;
    int exit_status;
    const char* message;
  } cases[] = {
      {LoginRefusedResult(kNsWrongPassword), kLoginImpossible, kExitRefused, "login refused: wrong password"},
      {LoginRefusedResult(kNsNotAdministrator), kLoginImpossible, kExitRefused,
       "login refused: ann/pc1 is not an administrator"},
      {LoginRefusedResult(kNsUnknownUser), kLoginImpossible, kExitRefused,
       "login refused: the server does not know ann/pc1"},
      {LoginRefusedResult(2999), kLoginImpossible, kExitRefused, "login refused: the server's code 2999"},
      // A refusal after a failed search was still the server's answer.
      {LoginRefusedResult(kNsWrongPassword), kLoginServerNotFound, kExitRefused, "login refused: wrong password"},
      {platform::E_FAIL, kLoginServerNotFound, kExitNoServer,
       "no Quillet server found: none answered at the server this machine's settings name, nor on the multicast "
       "group"},
      {platform::RPC_S_SERVER_UNAVAILABLE, kLoginImpossible, kExitNoServer, "the Quillet server could not be reached"},
      {platform::E_FAIL, kLoginImpossible, kExitFailed,
       "login failed: the server did not answer or refused the request"},
      {platform::E_FAIL, kLoginServerSettingsChanged, kExitFailed,
       "login failed: the server's network settings changed again while they were stored; run quillctl again"},
      // COM's own codes of the interface facility are no server's refusal.
      {platform::REGDB_E_CLASSNOTREG, kLoginImpossible, kExitFailed, "login failed: unexpected error 0x80040154"},
  };
  for (const auto& c : cases) {
    Failure failure = DescribeLoginFailure(c.hr, c.status, "ann/pc1");
    // The message rides along so that a wrong exit status names the case it came from.
    EXPECT_EQ(failure.exit_status, c.exit_status) << c.message;
    EXPECT_EQ(failure.message, c.message);
  }
}

// A nonzero server code decides the phrase, whatever the HRESULT.
TEST(FailureText, RequestFailuresInWords) {
  EXPECT_EQ(FailureReason(platform::E_FAIL, kNsGroupExists), "the group exists already");
  EXPECT_EQ(FailureReason(platform::E_FAIL, kNsWrongSession), "the server no longer knows this session");
  // With code 0 the phrase comes from the HRESULT alone, so E_FAIL and an unreachable server read
  // differently.
  EXPECT_EQ(FailureReason(platform::E_FAIL, 0), "the server did not answer or refused the request");
  EXPECT_EQ(FailureReason(platform::RPC_S_SERVER_UNAVAILABLE, 0), "the server could not be reached");
  // The code is printed as signed, so the unsigned bits of -101 come back as "code -101".
  EXPECT_EQ(FailureReason(platform::E_FAIL, static_cast<uint32_t>(-101)), "the server answered with code -101");
}

}  // namespace
