#include "server/storage/server_storage.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/testing/child_process.h"
#include "server/storage/testing/database_fixture.h"

namespace {

// Lists every stream of a compound file with its size and first bytes, as
// Debian's olefile reads it: an independent reader of the format.
std::string OlefileListing(const std::string& path) {
  const std::string command =
      "/usr/bin/python3 -c \"import olefile,sys\n"
      "ole = olefile.OleFileIO(sys.argv[1])\n"
      "for e in sorted(ole.listdir()):\n"
      "    d = ole.openstream(e).read()\n"
      "    print('/'.join(e), len(d), d[:16].hex())\" " + path;
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buf[512];
  while (pipe && fgets(buf, sizeof buf, pipe)) out += buf;
  if (pipe) pclose(pipe);
  return out;
}

using ServerStorageTest = DatabaseTest;

TEST_F(ServerStorageTest, NewDatabaseHoldsTheElementTreeAnotherReaderSees) {
  db_->Close();
  EXPECT_EQ(OlefileListing(db_path_),
            "GroupStore/Groups 4 00000000\n"
            "NoteArchive/NoteStore 0 \n"
            "NoteClStore/LoginTable 0 \n"
            "NoteClStore/NoteClients 564 0100000041646d696e6973747261746f\n"
            "Note_DBVer 100 312e3533204245544100000000000000\n");
  std::string log = Log();
  EXPECT_NE(log.find("[InitStorage()] Creating storage file " + db_path_ + "\r\n"), std::string::npos) << log;
  size_t stream_errors = 0;
  for (size_t at = 0; (at = log.find("[StreamError()] Error on stream operations, hResult = 80030002\r\n", at)) !=
                      std::string::npos;
       ++at)
    ++stream_errors;
  EXPECT_EQ(stream_errors, 4u) << "one for each stream that had to be created";
}

// The passwords inside can be decrypted: the file is the service's alone,
// from its creation and through every commit, and a database that an older
// version left readable by others is made private at the next start.
TEST_F(ServerStorageTest, OnlyTheServiceMayReadTheDatabase) {
  auto mode = [this] { return std::filesystem::status(db_path_).permissions(); };
  using std::filesystem::perms;
  EXPECT_EQ(mode(), perms::owner_read | perms::owner_write);
  ClientRecord record;
  record.set_user("ann");
  record.set_machine("pc1");
  ASSERT_EQ(db_->clients().AddNoteClient(record, false), CNoteClientList::kClientOk);
  db_->CommitAll();
  EXPECT_EQ(mode(), perms::owner_read | perms::owner_write);

  db_.reset();
  std::filesystem::permissions(db_path_, perms(0644));
  Reopen();
  EXPECT_EQ(mode(), perms::owner_read | perms::owner_write);
  EXPECT_NE(Log().find("[InitStorage()] Storage file " + db_path_ +
                       " could be read by other users; it is now readable by the service only.\r\n"),
            std::string::npos)
      << Log();
  EXPECT_EQ(db_->clients().NumNoteClients(), 2);
  Reopen();
  EXPECT_EQ(Log().find("could be read by other users", Log().find("could be read by other users") + 1),
            std::string::npos)
      << "said once, when it was so";
}

TEST_F(ServerStorageTest, ZeroLengthFileIsReplacedByANewDatabase) {
  db_.reset();
  std::filesystem::resize_file(db_path_, 0);
  Reopen();
  EXPECT_EQ(db_->clients().NumNoteClients(), 1);
  EXPECT_GT(std::filesystem::file_size(db_path_), 0u);
}

TEST_F(ServerStorageTest, FileThatIsNotADatabaseKeepsTheServiceFromStarting) {
  db_.reset();
  std::ofstream(db_path_) << "not a compound file";
  CServerStorage db;
  EXPECT_FALSE(db.InitStorage(kMaxUsers));
  EXPECT_FALSE(db.is_open());
  // The line names the file, what is wrong and how to restore it.
  EXPECT_NE(Log().find("[InitStorage()] FAILED when opening storage file " + db_path_ +
                       ", hResult = 800300fb: it is not a database file. The file is left as it is. To restore it, "
                       "put the last backup in its place"),
            std::string::npos)
      << Log();
}

// Runs `changes` in a child process that then ends without closing the
// database, as a crash does; `changes` returns 0, or a code of its own for
// what went wrong.
template <typename F>
void CrashAfter(F changes) {
  const int code = platform::testing::ExitCodeOfChild([&] {
    auto* db = new CServerStorage;  // never closed: the child ends with it open
    if (!db->InitStorage(kMaxUsers)) return 1;
    CServerStorage::SuspendCommits(false);
    return changes(*db);
  });
  ASSERT_EQ(code, 0);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The committer replaces the file; false if it did not within a minute.
bool WaitForCommit(const std::string& path, const std::string& before) {
  for (int i = 0; i < 6000 && FileBytes(path) == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return FileBytes(path) != before;
}

TEST_F(ServerStorageTest, SixUnforcedChangesWaitForTheSeventhOrTheClose) {
  db_.reset();
  auto add_groups = [this](int n) {
    return [this, n](CServerStorage& db) {
      const std::string before = FileBytes(db_path_);
      for (int i = 0; i < n; ++i) db.groups().AddGroup("g" + std::to_string(i));
      return n == 7 && !WaitForCommit(db_path_, before) ? 2 : 0;
    };
  };
  std::vector<uint8_t> names;
  CrashAfter(add_groups(6));
  Reopen();
  EXPECT_EQ(db_->groups().CopyAllGroups(&names), 0u) << "six waiting changes die with the process";

  db_.reset();
  CrashAfter(add_groups(7));
  Reopen();
  EXPECT_EQ(db_->groups().CopyAllGroups(&names), 7u) << "the seventh commits them";

  for (int i = 0; i < 6; ++i) db_->groups().AddGroup("h" + std::to_string(i));
  Reopen();
  EXPECT_EQ(db_->groups().CopyAllGroups(&names), 13u) << "closing commits what waits";
}

// The seventh change returns before its commit: that commit runs on the
// committer, which waits here for the archive held by another thread, and
// then reaches the disk by itself, whole.
TEST_F(ServerStorageTest, TheSeventhChangeDoesNotWaitForItsCommit) {
  db_.reset();
  CrashAfter([this](CServerStorage& db) {
    const std::string before = FileBytes(db_path_);
    std::mutex mu;
    std::condition_variable cv;
    bool held = false, changed = false, gave_up = false;
    std::thread holder([&] {
      CNoteArchive::Locked archive(db.archive());
      std::unique_lock lock(mu);
      held = true;
      cv.notify_one();
      gave_up = !cv.wait_for(lock, std::chrono::seconds(30), [&] { return changed; });
    });
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return held; });
    }
    for (int i = 0; i < 7; ++i) db.groups().AddGroup("g" + std::to_string(i));
    bool waited = false;
    {
      std::lock_guard lock(mu);
      changed = true;
      waited = gave_up;
    }
    cv.notify_one();
    holder.join();
    if (waited) return 3;  // the changes waited for the archive
    return WaitForCommit(db_path_, before) ? 0 : 2;
  });
  Reopen();
  std::vector<uint8_t> names;
  EXPECT_EQ(db_->groups().CopyAllGroups(&names), 7u);
}

// Archives a note to everybody with this text; its identifier, 0 when it
// could not be archived. *kept: how far the journal must write for it.
int32_t Archive(CServerStorage& db, const std::string& text, CNoteJournal::Ticket* kept = nullptr) {
  ArchiveBlock block = TextBlock(text);
  int32_t id = 0;
  db.archive().ArchiveNote({}, {}, std::span<const uint8_t>(block), "ann", "pc1", &id, kept);
  return id;
}

// Whether the journal holds everything up to ticket on the disk.
bool Kept(CServerStorage& db, CNoteJournal::Ticket ticket) {
  std::promise<bool> kept;
  db.archive().WhenKept(ticket, [&](bool k) { kept.set_value(k); });
  return kept.get_future().get();
}

std::map<int32_t, std::string> Notes(CServerStorage& db) {
  std::map<int32_t, std::string> notes;
  db.archive().VisitNotesAbove(0, [&](const ArchiveDetails& d) {
    notes[d.header.id()] = TextBlockText(d.text);
    return true;
  });
  return notes;
}

// A note is answered as kept once the journal holds it: a crash before the
// database's next commit does not lose it, and the next start takes it back
// once, with its number; a note deleted since the last commit stays deleted.
TEST_F(ServerStorageTest, NotesTheJournalKeptOutliveACrashBeforeTheirCommit) {
  int32_t committed = Archive(*db_, "committed");
  ASSERT_TRUE(platform::SUCCEEDED(db_->CommitAll()));
  db_.reset();
  CrashAfter([committed](CServerStorage& db) {
    const int32_t deleted = Archive(db, "deleted");
    if (deleted == 0 || Archive(db, "kept 1") == 0) return 2;
    // A note of the last commit, and one of the journal's, deleted since.
    if (db.archive().DeleteNote(committed) != CNoteArchive::kArchiveOk) return 3;
    if (Archive(db, "kept 2") == 0) return 4;
    if (db.archive().DeleteNote(deleted) != CNoteArchive::kArchiveOk) return 5;
    return Kept(db, db.journal().Added()) ? 0 : 6;
  });
  Reopen();
  EXPECT_EQ(Notes(*db_),
            (std::map<int32_t, std::string>{{committed + 101 + 1, "kept 1"}, {committed + 101 + 2, "kept 2"}}));
  EXPECT_NE(Log().find("[InitStorage()] 3 notes taken back from the note journal"), std::string::npos) << Log();
  EXPECT_EQ(Archive(*db_, "next"), committed + 101 + 2 + 101) << "numbers go on past the notes taken back";

  Reopen();
  EXPECT_EQ(Notes(*db_).size(), 3u) << "taken back once";
}

// A crash cuts the journal's last entry short; a damaged entry ends what is
// read. The entries before it come back.
TEST_F(ServerStorageTest, ADamagedJournalGivesTheNotesBeforeTheDamage) {
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
    size_t notes;
  } cases[] = {
      {"cut short", [](std::string& j) { j.resize(j.size() - 5); }, 2},
      {"a byte changed", [](std::string& j) { j[j.size() - 3] ^= 0x55; }, 2},
      {"garbage behind", [](std::string& j) { j += "garbage"; }, 3},
  };
  for (const auto& c : cases) {
    db_.reset();
    std::filesystem::remove(db_path_);
    CrashAfter([](CServerStorage& db) {
      for (int i = 0; i < 3; ++i)
        if (Archive(db, "note " + std::to_string(i)) == 0) return 2;
      return Kept(db, db.journal().Added()) ? 0 : 3;
    });
    std::string journal = FileBytes(db_path_ + ".journal");
    c.damage(journal);
    std::ofstream(db_path_ + ".journal", std::ios::binary | std::ios::trunc) << journal;
    Reopen();
    EXPECT_EQ(Notes(*db_).size(), c.notes) << c.what;
  }
}

TEST_F(ServerStorageTest, SuspendedCommitsWaitForTheClose) {
  CServerStorage::SuspendCommits(true);
  db_.reset();
  CrashAfter([](CServerStorage& db) {
    CServerStorage::SuspendCommits(true);
    for (int i = 0; i < 10; ++i) db.groups().AddGroup("g" + std::to_string(i));
    return 0;
  });
  Reopen();
  std::vector<uint8_t> names;
  EXPECT_EQ(db_->groups().CopyAllGroups(&names), 0u);
}

}  // namespace
