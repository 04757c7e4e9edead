// What the database costs at its full size: 500 users and 3000 archived
// notes. Run: build/bench/database_bench
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/coding.h"
#include "platform/testing/scoped_machine.h"
#include "server/server_config.h"
#include "server/storage/server_storage.h"

namespace {

// A database in a fresh machine root, filled with `users` users and `notes`
// notes of ~700 bytes.
class FullDatabase {
 public:
  // The group-storage setting is pointed at a file under the scoped machine root before the
  // storage object is constructed.
  FullDatabase(int users, int notes) {
    CServerConfig::WriteText(server_value::kGroupSrvStg, machine_.root() + "/QuilletDB.QL");
    CServerStorage::SuspendCommits(true);
    db_ = std::make_unique<CServerStorage>();
    db_->InitStorage(kMaxUsers);
    db_->archive().SetMaxNotes(3000);
    // The loop starts at 1, so it adds users - 1 clients, user1/pc1 onward. FullDatabase(500, n)
    // therefore holds 499 users, which the lookup benchmarks walk and count.
    for (int i = 1; i < users; ++i) {
      ClientRecord record;
      record.set_user("user" + std::to_string(i));
      record.set_machine("pc" + std::to_string(i));
      db_->clients().AddNoteClient(record, false);
    }
    // Every note has the same 559-character text, and its group and user lists are empty, which
    // ArchiveNote replaces with bare block heads.
    std::vector<uint8_t> text = TextBlock(std::string(559, 'n'));
    for (int i = 0; i < notes; ++i) {
      int32_t id;
      db_->archive().ArchiveNote({}, {}, std::span<const uint8_t>(text), "user1", "pc1", &id);
    }
    db_->CommitAll();
  }
  CServerStorage& db() { return *db_; }

 private:
  platform::testing::ScopedMachine machine_;
  std::unique_ptr<CServerStorage> db_;
};

void BM_CommitFullDatabase(benchmark::State& state) {
  // The note count is the benchmark argument (0, 750, 1500 or 3000), so the runs show how the cost
  // of one commit grows with the archive.
  FullDatabase full(500, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    full.db().clients().LogIn("user1", "pc1", 1, 2);  // one change to commit
    full.db().CommitAll();
  }
  state.SetLabel(std::to_string(state.range(0)) + " notes");
}
BENCHMARK(BM_CommitFullDatabase)->Arg(0)->Arg(750)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_Archive3000Notes(benchmark::State& state) {
  std::vector<uint8_t> text = TextBlock(std::string(559, 'n'));
  for (auto _ : state) {
    // Building and destroying the database are kept out of the timing, so only the 3000 appends
    // are measured. Each iteration starts with a fresh empty archive limited to 3000 notes, so no
    // append displaces an older note.
    state.PauseTiming();
    auto full = std::make_unique<FullDatabase>(1, 0);
    state.ResumeTiming();
    for (int i = 0; i < 3000; ++i) {
      int32_t id;
      full->db().archive().ArchiveNote({}, {}, std::span<const uint8_t>(text), "user1", "pc1", &id);
    }
    state.PauseTiming();
    full.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Archive3000Notes)->Unit(benchmark::kMillisecond);

void BM_List3000Summaries(benchmark::State& state) {
  FullDatabase full(1, 3000);
  std::vector<ArchiveSummary> summaries;
  // The buffer size leaves room for exactly 3000 summaries, the number archived.
  for (auto _ : state) full.db().archive().GetSummaries(3000 * ArchiveSummary::kSize, &summaries);
  // Checked once after the loop; the vector holds the last call's result.
  if (summaries.size() != 3000) state.SkipWithError("wrong number of summaries");
}
BENCHMARK(BM_List3000Summaries)->Unit(benchmark::kMillisecond);

void BM_500UserLookups(benchmark::State& state) {
  FullDatabase full(500, 0);
  ClientRecord record;
  for (auto _ : state)
    for (int i = 1; i < 500; ++i)
      full.db().clients().FindNoteClient("user" + std::to_string(i), "pc" + std::to_string(i), &record);
}
BENCHMARK(BM_500UserLookups)->Unit(benchmark::kMillisecond);

// The same at full size: 500 groups, every user in 7 of them, so every user
// has an extension record and the list holds twice the slots.
void BM_500UserLookupsIn7Groups(benchmark::State& state) {
  FullDatabase full(500, 0);
  for (int g = 0; g < 500; ++g) full.db().groups().AddGroup("group" + std::to_string(g));
  // User i joins groups (i + 71k) mod 500 for k = 0 to 6. These are seven distinct groups, since
  // 71k stays below 500 up to k = 6; for example, user 1 joins 1, 72, 143, 214, 285, 356 and 427.
  for (int i = 1; i < 500; ++i)
    for (int k = 0; k < 7; ++k)
      full.db().clients().Subscribe("user" + std::to_string(i), "pc" + std::to_string(i),
                                    "group" + std::to_string((i + 71 * k) % 500));
  full.db().CommitAll();
  ClientRecord record;
  int found = 0;
  for (auto _ : state) {
    found = 0;
    for (int i = 1; i < 500; ++i)
      found += full.db().clients().FindNoteClient("user" + std::to_string(i), "pc" + std::to_string(i), &record) ==
               CNoteClientList::kClientOk;
  }
  // 499 is every user added, user1 to user499.
  if (found != 499) state.SkipWithError("a user was not found");
  // Each iteration performs 499 lookups, so throughput is reported per lookup.
  state.SetItemsProcessed(state.iterations() * 499);
}
BENCHMARK(BM_500UserLookupsIn7Groups)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
