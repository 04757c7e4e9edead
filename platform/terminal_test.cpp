#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Standard input moved onto fd for one test, and given back after.
class StdinOn {
 public:
  explicit StdinOn(int fd) : saved_(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StdinOn() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
    std::cin.clear();
    clearerr(stdin);
  }

 private:
  int saved_;
};

bool EchoOn(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return (t.c_lflag & ECHO) != 0;
}

TEST(Terminal, APipeIsNoTerminalAndItsLineIsReadAsItComes) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const std::string input = "not secret\n";
  ASSERT_EQ(write(pipe_ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(pipe_ends[1]);
  {
    StdinOn in(pipe_ends[0]);
    EXPECT_FALSE(platform::StdinIsTerminal());
    EXPECT_EQ(platform::ReadLineWithoutEcho(), "not secret");
    EXPECT_EQ(platform::ReadLineWithoutEcho(), "") << "at the end of input";
  }
  close(pipe_ends[0]);
}

TEST(Terminal, APasswordIsTypedWithoutEchoAndTheTerminalGivenBack) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_TRUE(EchoOn(terminal));
  {
    StdinOn in(terminal);
    EXPECT_TRUE(platform::StdinIsTerminal());
    std::string line;
    std::thread reader([&] { line = platform::ReadLineWithoutEcho(); });
    // Typed once the echo is off, as after a prompt: a reader that never
    // turns it off keeps the test waiting until its time-out fails it.
    while (EchoOn(terminal)) std::this_thread::yield();
    ASSERT_EQ(write(master, "secret\n", 7), 7);
    reader.join();
    EXPECT_EQ(line, "secret");
    EXPECT_TRUE(EchoOn(terminal)) << "the terminal's echo is back";
  }
  close(terminal);
  close(master);
}

}  // namespace
