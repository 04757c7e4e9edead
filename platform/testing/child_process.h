// Test support: runs a program of the system as a child process with its
// own environment additions, output captured in files.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::testing {

class ChildProcess {
 public:
  // Starts program with args; env entries are "NAME=value" added to (or
  // replacing in) this process's environment. Output goes to out_dir. With
  // net_namespace (a /proc/PID/ns/net path) the program runs in that
  // network, and is killed when the thread that started it ends.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::string& out_dir,
               const std::string& net_namespace = "")
      : out_(out_dir + "/stdout." + std::to_string(++count_)), err_(out_dir + "/stderr." + std::to_string(count_)) {
    // Everything the child needs is built before fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> environment = env;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const std::string& added : env) replaced = replaced || added.starts_with(name);
      if (!replaced) environment.push_back(entry);
    }
    std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int net = net_namespace.empty() ? -1 : open(net_namespace.c_str(), O_RDONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
      if (!net_namespace.empty() &&
          (net < 0 || setns(net, CLONE_NEWNET) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0))
        _exit(125);
      int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0) _exit(126);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    if (net >= 0) close(net);
  }
  ~ChildProcess() {
    if (!exit_code_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void Signal(int sig) const { kill(pid_, sig); }
  pid_t pid() const { return pid_; }

  // The exit code once the process ended within timeout; -signal if killed.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exit_code_) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      else if (std::chrono::steady_clock::now() > deadline) break;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exit_code_;
  }

  std::string Stdout() const { return Slurp(out_); }
  std::string Stderr() const { return Slurp(err_); }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  static inline int count_ = 0;
  std::string out_, err_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// Polls cond every 10 ms until it holds or the timeout passes.
template <typename F>
bool WaitFor(F cond, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs body in a forked copy of this process, which then ends at once with
// the code body returns, as a crash would end it: what outlives body is
// never destroyed and no exit handler runs. The child's exit code; -1 if it
// did not exit by itself.
template <typename F>
int ExitCodeOfChild(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs a program to its end and gives its exit code and standard output.
inline std::pair<int, std::string> RunProgram(const std::string& program, const std::vector<std::string>& args,
                                              const std::string& out_dir) {
  ChildProcess child(program, args, {}, out_dir);
  std::optional<int> code = child.Wait();
  return {code.value_or(-1000), child.Stdout()};
}

}  // namespace platform::testing
