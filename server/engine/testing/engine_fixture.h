// Test support: an engine context over a real database and a recording
// network, with pauses recorded among the sends instead of slept.
#pragma once

#include <memory>
#include <thread>

#include "platform/coding.h"
#include "server/engine/engine_context.h"
#include "server/engine/testing/fake_net.h"
#include "server/storage/testing/database_fixture.h"
#include "shared/wire/request.h"

// Fixture for engine tests: an EngineContext wired to the database's groups, clients and archive,
// the recording FakeNet and live post threads, with helpers that build ann's requests and log her
// in.
class EngineTest : public DatabaseTest {
 public:
  // The session of ann on pc1 once LogInAnn has logged her in.
  static constexpr uint32_t kSession = 0x5EED;

 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    ctx_ = std::make_unique<EngineContext>(
        EngineContext{net_, db_->groups(), db_->clients(), db_->archive(), posts_, {}});
    // Every pause, whatever its length, becomes a "pause" entry among the sent datagrams, so tests
    // run without sleeping and can check where the waits fall.
    ctx_->pause = [this](uint32_t) { net_.Pause(); };
    ASSERT_TRUE(posts_.StartWorkers());
  }
  void TearDown() override {
    // The post threads stop before the context that refers to them is destroyed, and both go
    // before the database.
    posts_.StopAll();
    ctx_.reset();
    DatabaseTest::TearDown();
  }
  // Spins with yields until no post thread is running; there is no time-out, so a delivery that
  // never ends hangs the test.
  void WaitForDeliveries() {
    while (posts_.CountRunning() > 0) std::this_thread::yield();
  }

 public:
  // Ann on pc1 names herself as both identity and user; identified is written as 0 or 1, and
  // session defaults to kSession, the one LogInAnn gives her.
  static RequestBlock Block(uint8_t code, bool identified = false, uint32_t session = kSession) {
    RequestBlock block = RequestBlock::New();
    block.set_id_user("ann");
    block.set_id_machine("pc1");
    block.set_user("ann");
    block.set_machine("pc1");
    block.set_identified(identified ? 1 : 0);
    block.set_session(session);
    block.set_code(code);
    return block;
  }
 protected:
  static std::vector<uint8_t> Bytes(const RequestBlock& block) {
    return std::vector<uint8_t>(block.bytes().begin(), block.bytes().end());
  }
  void LogInAnn(uint32_t address = 1) { db_->clients().LogIn("ann", "pc1", address, 2, {kSession, false}); }
  void AddUser(const std::string& user, const std::string& machine) {
    ClientRecord record;
    record.set_user(user);
    record.set_machine(machine);
    // An ASSERT in a void helper only returns from the helper, so the calling test goes on after a
    // failed add.
    ASSERT_EQ(db_->clients().AddNoteClient(record, false), CNoteClientList::kClientOk);
  }

  FakeNet net_;
  CPostThreads posts_;
  std::unique_ptr<EngineContext> ctx_;
};
