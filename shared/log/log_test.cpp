/*
 * Tests both log writers against a file in a fresh temporary directory. The tests cover line
 * format, verbose filtering, the size limits past which a file starts over, a line lost while
 * another open holds the file, whole lines under concurrent writers, and the permissions each log
 * is created with. CServerLog is process-wide state, so each test sets its path and TearDown
 * clears it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "shared/log/engine_log.h"
#include "shared/log/server_log.h"

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillet-log-XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/test.log";
  }
  void TearDown() override {
    // Without this, the next test would begin with the static path still pointing into the deleted
    // directory.
    CServerLog::SetLog("", false);
    std::filesystem::remove_all(dir_);
  }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void FillTo(size_t size) const { std::ofstream(path_, std::ios::binary) << std::string(size, 'x'); }

  std::string dir_, path_;
};

// Matches exactly one whole line, so regex_match on the file's contents also proves the file holds
// nothing else.
const std::regex kServerLine(R"(\d\d/\d\d \d\d:\d\d:\d\d \[PostNote\(\)\] Posting note \d+\.\r\n)");

TEST_F(LogTest, ServerLineFormatAndLevels) {
  CServerLog::Write("[PostNote()] Posting note %d.", 1);  // before SetLog: nothing
  EXPECT_FALSE(std::filesystem::exists(path_));

  CServerLog::SetLog(path_, false);
  CServerLog::Write("[PostNote()] Posting note %d.", 2);
  CServerLog::WriteVerbose("[PostNote()] Posting note %d.", 3);
  // Only note 2 is in the file: note 1 came before SetLog, and note 3 is verbose while verbose is
  // off.
  EXPECT_TRUE(std::regex_match(Contents(), kServerLine)) << Contents();
  EXPECT_EQ(Contents().find("note 3"), std::string::npos);

  CServerLog::SetLog(path_, true);
  CServerLog::WriteVerbose("[PostNote()] Posting note %d.", 4);
  EXPECT_NE(Contents().find("note 4.\r\n"), std::string::npos);
}

TEST_F(LogTest, ServerLogOver300000BytesStartsAfresh) {
  CServerLog::SetLog(path_, false);
  // Exactly kMaxSize is not over the limit, because the check is >, so this first line is appended
  // after the filler.
  FillTo(CServerLog::kMaxSize);
  CServerLog::Write("[PostNote()] Posting note %d.", 1);
  std::string grown = Contents();
  EXPECT_GT(grown.size(), CServerLog::kMaxSize);
  EXPECT_TRUE(grown.starts_with(std::string(CServerLog::kMaxSize, 'x')));

  // Now the file is over the limit, so it is emptied and holds only this line.
  CServerLog::Write("[PostNote()] Posting note %d.", 2);
  EXPECT_TRUE(std::regex_match(Contents(), kServerLine)) << Contents().size();
  EXPECT_NE(Contents().find("note 2."), std::string::npos);
}

TEST_F(LogTest, ServerLineIsLostWhileAnotherWriterHoldsTheFile) {
  CServerLog::SetLog(path_, false);
  // While this exclusive open is held, Write retries once after 20 ms and then drops the line.
  auto holder = platform::ExclusiveFile::Open(path_, platform::ExclusiveFile::Disposition::kOpenAlways,
                                               platform::ExclusiveFile::Readers::kLogReaders);
  ASSERT_TRUE(holder);
  CServerLog::Write("[PostNote()] Posting note %d.", 1);
  holder.reset();
  // Nothing reached the file: note 1 was lost, not queued for later.
  EXPECT_EQ(Contents(), "");
  CServerLog::Write("[PostNote()] Posting note %d.", 2);
  EXPECT_TRUE(std::regex_match(Contents(), kServerLine));
}

// Threads of one process take turns at the exclusive open: every line
// reaches the file, whole.
TEST_F(LogTest, ConcurrentServerLinesNeverInterleave) {
  CServerLog::SetLog(path_, false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) CServerLog::Write("[PostNote()] Posting note %d.", i);
    });
  for (auto& t : threads) t.join();
  std::string all = Contents();
  size_t lines = 0;
  // Splits the file on CR LF and checks that each piece is one whole line; 4 threads times 50
  // writes must give 200 lines.
  for (size_t pos = 0, end; (end = all.find("\r\n", pos)) != std::string::npos; pos = end + 2, ++lines)
    EXPECT_TRUE(std::regex_match(all.substr(pos, end + 2 - pos), kServerLine)) << all.substr(pos, end + 2 - pos);
  EXPECT_EQ(lines, 200u);
  EXPECT_TRUE(all.ends_with("\r\n"));
}

const std::regex kEngineLine(R"(\d\d/\d\d \d\d:\d\d:\d\d->\(line: \d+, file: log_test\.cpp\) Note \d+\r\n)");

TEST_F(LogTest, EngineLineFormatAndLevels) {
  CEngineLog log;
  ENGINE_LOG(log, CEngineLog::kNormal, "Note %d", 1);
  EXPECT_FALSE(log.enabled());
  EXPECT_FALSE(std::filesystem::exists(path_));

  log.SetLog(path_, false);
  EXPECT_TRUE(log.enabled());
  ENGINE_LOG(log, CEngineLog::kNormal, "Note %d", 2);
  ENGINE_LOG(log, 7, "Note %d", 3);  // any level but 0 is verbose
  EXPECT_TRUE(std::regex_match(Contents(), kEngineLine)) << Contents();
  // __LINE__ - 3 is the line of the note 2 write, the only line written, so the logged number is
  // the caller's line.
  EXPECT_NE(Contents().find("(line: " + std::to_string(__LINE__ - 3) + ", "), std::string::npos);
}

TEST_F(LogTest, EngineLogOver100000BytesIsBegunAnew) {
  CEngineLog log;
  log.SetLog(path_, true);
  // At exactly kMaxSize the engine log is kept and appended to; one byte more, and it is deleted
  // and begun anew holding only note 2.
  FillTo(CEngineLog::kMaxSize);
  ENGINE_LOG(log, CEngineLog::kVerbose, "Note %d", 1);
  EXPECT_GT(Contents().size(), CEngineLog::kMaxSize);

  FillTo(CEngineLog::kMaxSize + 1);
  ENGINE_LOG(log, CEngineLog::kVerbose, "Note %d", 2);
  EXPECT_TRUE(std::regex_match(Contents(), kEngineLine)) << Contents().size();
}

// The service's log is read by the machine's log readers; Quillcore's,
// begun anew too, is its user's alone.
TEST_F(LogTest, EachLogIsCreatedForItsReaders) {
  // Keeps the permission bits only, masking off the file type.
  auto mode = [this] { return static_cast<unsigned>(std::filesystem::status(path_).permissions()) & 07777; };
  CServerLog::SetLog(path_, false);
  CServerLog::Write("[PostNote()] Posting note %d.", 1);
  EXPECT_EQ(mode(), 0640u);

  std::filesystem::remove(path_);
  CEngineLog log;
  log.SetLog(path_, false);
  ENGINE_LOG(log, CEngineLog::kNormal, "Note %d", 1);
  EXPECT_EQ(mode(), 0600u);
  FillTo(CEngineLog::kMaxSize + 1);
  // Widening the old file's mode shows that the begun-anew file gets 0600 of its own, since the
  // engine deletes the file and creates it again.
  std::filesystem::permissions(path_, std::filesystem::perms(0644));
  ENGINE_LOG(log, CEngineLog::kNormal, "Note %d", 2);
  EXPECT_EQ(mode(), 0600u);
}

}  // namespace
