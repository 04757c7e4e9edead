// What a root commit costs: for the server's database (500 user records of
// 560 bytes in one stream, an archive of 3000 notes of about 700 bytes), and
// as files grow. A commit writes the whole file anew and waits for the disk,
// so the serialising alone is measured too.
#include <benchmark/benchmark.h>

#include "platform/storage/compound_file.h"
#include "platform/storage/compound_writer.h"
#include "platform/storage/storage_test_support.h"
#include "platform/testing/scoped_machine.h"

namespace platform {
namespace {

using testing::kTransactedWrite;

struct Database {
  testing::ScopedMachine machine;
  std::unique_ptr<Storage> root;
  std::unique_ptr<Stream> users;
};

// A database of one stream of `records` user records and an archive of
// `notes` notes, committed once.
void Fill(Database& db, size_t records, size_t notes) {
  Storage::CreateFile(db.machine.root() + "/db.ql", kTransactedWrite, &db.root);
  std::unique_ptr<Storage> archive;
  db.root->CreateStorage("Archive", kTransactedWrite, &archive);
  testing::PutStream(*archive, "Notes", testing::Pattern(notes * 700, 1));
  archive->Commit();
  archive.reset();
  db.root->CreateStream("Users", kTransactedWrite, &db.users);
  std::string users = testing::Pattern(records * 560, 2);
  db.users->Write(users.data(), static_cast<uint32_t>(users.size()), nullptr);
  db.root->Commit();
}

// Each commit follows a change of one record, as the server's would.
void CommitLoop(benchmark::State& state, Database& db, size_t records) {
  std::string record = testing::Pattern(560, 3);
  size_t n = 0;
  for (auto _ : state) {
    db.users->Seek(static_cast<int64_t>(n++ % records * 560), SeekOrigin::kSet, nullptr);
    db.users->Write(record.data(), 560, nullptr);
    if (db.root->Commit() != S_OK) state.SkipWithError("commit failed");
  }
}

void BM_CommitServerDatabase(benchmark::State& state) {
  Database db;
  Fill(db, 500, 3000);
  CommitLoop(state, db, 500);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (500 * 560 + 3000 * 700));
}
BENCHMARK(BM_CommitServerDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

// File size in KiB: an archive of that size beside 500 user records.
void BM_CommitByFileSize(benchmark::State& state) {
  Database db;
  size_t bytes = static_cast<size_t>(state.range(0)) * 1024;
  Fill(db, 500, bytes > 500 * 560 ? (bytes - 500 * 560) / 700 : 0);
  CommitLoop(state, db, 500);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CommitByFileSize)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SerializeByFileSize(benchmark::State& state) {
  size_t bytes = static_cast<size_t>(state.range(0)) * 1024;
  auto root = Element::Make(StgType::kRoot, u"Root Entry");
  auto stream = Element::Make(StgType::kStream, u"Notes");
  stream->data = StreamBytes(std::vector<uint8_t>(bytes, 'n'));
  root->children.push_back(stream);
  for (auto _ : state) benchmark::DoNotOptimize(SerializeCompoundFile(*root));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SerializeByFileSize)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace platform

BENCHMARK_MAIN();
