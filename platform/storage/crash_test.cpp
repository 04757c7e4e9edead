// A commit cut short by SIGKILL at any moment leaves the file holding one
// whole committed state, never a mix of two and never unreadable.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "platform/storage/compound_file.h"
#include "platform/storage/storage_test_support.h"
#include "platform/testing/scoped_machine.h"

namespace platform {
namespace {

using testing::GetStream;
using testing::kDirectWrite;
using testing::kReadOnly;
using testing::kTransactedWrite;

// State n: streams on both sides of the mini stream cutoff, one whose size
// changes with n so the layout moves, and one in a storage; each starts with n.
struct Part {
  const char* name;
  size_t size;
};
constexpr Part kParts[] = {{"small", 100}, {"medium", 5000}, {"large", 150000}, {"inner", 3000}};

std::string Content(const Part& part, uint32_t n) {
  return "state " + std::to_string(n) + ";" + testing::Pattern(part.size + n % 700, n);
}

HRESULT WriteState(Storage& root, uint32_t n) {
  std::unique_ptr<Storage> box;
  HRESULT hr = root.CreateStorage("box", kDirectWrite | kStgmCreate, &box);
  for (const Part& part : kParts) {
    if (SUCCEEDED(hr)) hr = testing::PutStream(part.name == std::string("inner") ? *box : root, part.name, Content(part, n));
  }
  if (SUCCEEDED(hr)) hr = testing::PutStream(root, "counter", std::to_string(n));
  box.reset();
  return SUCCEEDED(hr) ? root.Commit() : hr;
}

// The child: commits states n+1, n+2, ... until it is killed, telling the
// parent of each commit through `progress` (a non-blocking pipe).
[[noreturn]] void CommitForever(const std::string& path, int progress) {
  std::unique_ptr<Storage> root;
  if (Storage::OpenFile(path, kTransactedWrite, &root) != S_OK) _exit(2);
  uint32_t n = static_cast<uint32_t>(std::stoul(GetStream(*root, "counter")));
  while (WriteState(*root, ++n) == S_OK) (void)!write(progress, "c", 1);
  _exit(3);
}

TEST(StorageCrashTest, KilledCommitsLeaveOneWholeState) {
  testing::ScopedMachine machine;
  std::string path = machine.root() + "/db.ql";
  {
    std::unique_ptr<Storage> root;
    ASSERT_EQ(Storage::CreateFile(path, kTransactedWrite, &root), S_OK);
    ASSERT_EQ(WriteState(*root, 0), S_OK);
  }
  std::mt19937 random(20261212);
  std::uniform_int_distribution<int> delay_us(1000, 60000);
  uint32_t last = 0;
  for (int round = 0; round < 25; ++round) {
    int progress[2];
    ASSERT_EQ(pipe2(progress, O_NONBLOCK), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) CommitForever(path, progress[1]);
    close(progress[1]);
    // However slow the machine, every round cuts the child after at least
    // one commit of its own, at a random moment.
    pollfd first{progress[0], POLLIN, 0};
    ASSERT_EQ(poll(&first, 1, 60000), 1) << "the child made no commit";
    usleep(delay_us(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself, status " << status;
    close(progress[0]);

    std::unique_ptr<Storage> root, box;
    ASSERT_EQ(Storage::OpenFile(path, kReadOnly, &root), S_OK) << "round " << round;
    uint32_t n = static_cast<uint32_t>(std::stoul(GetStream(*root, "counter")));
    ASSERT_EQ(root->OpenStorage("box", kReadOnly, &box), S_OK);
    for (const Part& part : kParts) {
      Storage& holder = part.name == std::string("inner") ? *box : *root;
      ASSERT_EQ(GetStream(holder, part.name), Content(part, n)) << "round " << round << ", " << part.name;
    }
    EXPECT_GE(n, last) << "a committed state was lost";
    last = n;
  }
  EXPECT_GT(last, 25u) << "too few commits to have been cut in the middle of one";
}

}  // namespace
}  // namespace platform
