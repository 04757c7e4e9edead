// The window programs answer --version and --help without a display: run
// with the X11 platform and no DISPLAY, any of them that opened its
// application would end with Qt's "could not connect to display" instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/scoped_machine.h"

namespace {

const std::string kBin = QUILLET_BIN_DIR;

TEST(WindowProgramsTest, AnswerVersionAndHelpWithoutADisplay) {
  platform::testing::ScopedMachine machine;
  const std::vector<std::string> no_display = {"QT_QPA_PLATFORM=xcb", "DISPLAY=", "WAYLAND_DISPLAY="};
  for (const std::string program : {"quillet", "quilladmin", "quilltool"}) {
    for (const auto& [option, starts] : std::vector<std::pair<std::string, std::string>>{
             {"--version", program + " "}, {"--help", "Usage: " + program + " "}, {"-h", "Usage: " + program + " "}}) {
      platform::testing::ChildProcess run(kBin + "/" + program, {option}, no_display, machine.root());
      EXPECT_EQ(run.Wait(), 0) << program << " " << option << ": " << run.Stderr();
      EXPECT_TRUE(run.Stdout().starts_with(starts)) << program << " " << option << ": " << run.Stdout();
    }
  }
}

}  // namespace
