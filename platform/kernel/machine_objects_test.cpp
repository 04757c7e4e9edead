#include "platform/kernel/machine_objects.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/scoped_machine.h"

namespace platform {
namespace {

// Runs `hold` in a child process that then waits to be killed; returns its
// pid once `hold` has run.
template <typename F>
pid_t HoldInChild(F hold) {
  int pipefd[2];
  EXPECT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  if (pid == 0) {
    auto held = hold();
    char ok = held ? 1 : 0;
    (void)!write(pipefd[1], &ok, 1);
    pause();
    _exit(0);
  }
  char ok = 0;
  EXPECT_EQ(read(pipefd[0], &ok, 1), 1);
  EXPECT_EQ(ok, 1);
  close(pipefd[0]);
  close(pipefd[1]);
  return pid;
}

void KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(MachineMutex, HeldByOneProcessAndFreedWhenItDies) {
  testing::ScopedMachine machine;
  pid_t holder = HoldInChild([] {
    auto m = MachineMutex::Create("QuilletMutex");
    bool ok = m && m->TryAcquire();
    return ok ? m.release() : nullptr;  // kept held until the process dies
  });
  auto mine = MachineMutex::Create("quilletmutex");
  ASSERT_TRUE(mine);
  EXPECT_FALSE(mine->TryAcquire());
  KillAndReap(holder);
  EXPECT_TRUE(mine->TryAcquire());

  auto other = MachineMutex::Create("QuilletMutex");
  EXPECT_FALSE(other->TryAcquire());
  mine->Release();
  EXPECT_TRUE(other->TryAcquire());
}

TEST(MachineEvent, ExistsWhileSomeProcessHoldsIt) {
  testing::ScopedMachine machine;
  EXPECT_FALSE(MachineEvent::Exists("quillService_StartOK"));
  pid_t holder = HoldInChild([] { return MachineEvent::Create("quillService_StartOK").release(); });
  EXPECT_TRUE(MachineEvent::Exists("QUILLSERVICE_STARTOK"));
  EXPECT_TRUE(MachineEvent::Exists("quillService_StartOK"));  // testing takes nothing away
  KillAndReap(holder);
  EXPECT_FALSE(MachineEvent::Exists("quillService_StartOK"));

  auto own = MachineEvent::Create("quillService_StartOK");
  EXPECT_TRUE(MachineEvent::Exists("quillService_StartOK"));
  own.reset();
  EXPECT_FALSE(MachineEvent::Exists("quillService_StartOK"));
}

// Every user may write into the run folder: a link planted under an
// object's name (to a file that exists or to one that does not) makes
// creating the object fail and leaves the link's target alone.
TEST(MachineObjects, LinksPlantedInTheRunFolderAreNotFollowed) {
  testing::ScopedMachine machine;
  const std::string run = machine.root() + "/run", target = machine.root() + "/precious",
                    missing = machine.root() + "/not-there";
  std::filesystem::create_directories(run);
  std::ofstream(target) << "keep me";
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  const std::string planted[][2] = {{"quilletmutex.mutex", target},
                                    {"teamquilladmin.mutex", missing},
                                    {"quillservice_startok.event", target},
                                    {"other.event", missing}};
  for (const auto& [file, to] : planted) ASSERT_EQ(symlink(to.c_str(), (run + "/" + file).c_str()), 0) << file;

  EXPECT_FALSE(MachineMutex::Create("QuilletMutex"));
  EXPECT_FALSE(MachineMutex::Create("TeamquillAdmin"));
  EXPECT_FALSE(MachineEvent::Create("quillService_StartOK"));
  EXPECT_FALSE(MachineEvent::Create("other"));
  EXPECT_FALSE(MachineEvent::Exists("quillService_StartOK"));

  std::ifstream in(target);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "keep me");
  struct stat st{};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_TRUE(MachineMutex::Create("AnotherMutex")) << "the folder itself stays usable";
}

}  // namespace
}  // namespace platform
