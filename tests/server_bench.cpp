// Quillet Service at full size (500 users each in 7 of 500 groups, 3000
// archived notes), measured over loopback in a network of its own:
//   tests/support/in-private-network build/bench/server_bench
// Reports requests per second for each list request, and the time from a
// post's reply to its multicast datagram beside the round trip of a bare UDP
// datagram on the same loopback (the floor).
//   build/bench/server_bench --fill SERVER-MACHINE USERS NOTES
// instead fills a service already running in this network through its own
// protocol (the administrator adds the users, the notes are posted) and
// reports what the service then holds; scripts/bench reads the service's
// memory after it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/machine_objects.h"
#include "platform/net/ipv4.h"
#include "platform/net/socket.h"
#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "server/server_config.h"
#include "server/storage/server_storage.h"
#include "shared/com/note_server_interface.h"
#include "shared/crypto/password_cipher.h"
#include "shared/service_events.h"
#include "shared/wire/datagram.h"
#include "shared/wire/request.h"
#include "tests/support/client_machine.h"

namespace {

using Clock = std::chrono::steady_clock;
const uint32_t kLoopback = platform::InetAddr("127.0.0.1");
const uint32_t kGroup = platform::InetAddr("225.45.235.34");

// A service on a machine whose database already holds 500 groups ("staff"
// among them), 500 users each in 7 groups (so each group has 7 members and
// every user an extension record), and 3000 notes.
std::string GroupName(int g) { return g == 1 ? "staff" : "group" + std::to_string(g); }

class FullService {
 public:
  FullService() {
    const std::string bin = QUILLET_BIN_DIR;
    CServerConfig::WriteText(server_value::kGroupSrvStg, machine_.root() + "/QuilletDB.QL");
    {
      CServerStorage::SuspendCommits(true);  // one commit at the end, not one per change
      CServerStorage db;
      db.InitStorage(kMaxUsers);
      db.archive().SetMaxNotes(3000);
      for (int g = 0; g < 500; ++g) db.groups().AddGroup(GroupName(g));
      for (int i = 1; i < 500; ++i) {
        ClientRecord record;
        record.set_user("user" + std::to_string(i));
        record.set_machine("pc" + std::to_string(i));
        db.clients().AddNoteClient(record, false);
        for (int k = 0; k < 7; ++k)
          db.clients().Subscribe(record.user(), record.machine(), GroupName((i + 71 * k) % 500));
      }
      // One note in six is user2's, the others user3's: a catch-up of user2
      // finds 500 among the 3000.
      ArchiveBlock text = TextBlock(std::string(299, 'n'));
      ArchiveBlock to_user2 = ListBlock({"user2/pc2"}, kArchivedUserSize);
      ArchiveBlock to_user3 = ListBlock({"user3/pc3"}, kArchivedUserSize);
      for (int i = 0; i < 3000; ++i) {
        int32_t id;
        db.archive().ArchiveNote({}, i % 6 == 0 ? to_user2 : to_user3, std::span<const uint8_t>(text), "user1", "pc1",
                                 &id);
      }
      CServerStorage::SuspendCommits(false);
      db.CommitAll();
    }
    platform::testing::RunProgram(bin + "/quillet-service", {"-RegServer"}, machine_.root());
    service_ = std::make_unique<platform::testing::ChildProcess>(bin + "/quillet-service", std::vector<std::string>{},
                                                               std::vector<std::string>{}, machine_.root());
    platform::testing::WaitFor([] { return platform::MachineEvent::Exists(kServiceStartedEvent); });
  }
  ~FullService() {
    service_->Signal(SIGTERM);
    service_->Wait();
  }
  static FullService& Get() {
    static FullService service;
    return service;
  }

 private:
  platform::testing::ScopedMachine machine_{"benchserver"};
  std::unique_ptr<platform::testing::ChildProcess> service_;
};

std::vector<uint8_t> Block(uint8_t code) {
  RequestBlock block = RequestBlock::New();
  block.set_id_user("user1");
  block.set_id_machine("pc1");
  block.set_user("user1");
  block.set_machine("pc1");
  block.set_group("staff");
  block.set_code(code);
  return std::vector<uint8_t>(block.bytes().begin(), block.bytes().end());
}

// One request: connect, send, read the whole answer. Returns its size; the
// answer itself only when asked for.
size_t RoundTrip(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer = nullptr, uint32_t from = 0) {
  int s = platform::ConnectTcp(kLoopback, 50782, from, 3000, true);  // as Quillcore connects
  platform::SendTimed(s, request, 3000);
  size_t total = 0;
  std::vector<uint8_t> buf(1 << 16);
  while (true) {
    platform::IoResult r = platform::ReceiveTimed(s, buf, 5000);
    total += static_cast<size_t>(r.bytes);
    if (answer) answer->insert(answer->end(), buf.begin(), buf.begin() + r.bytes);
    if (r.status != platform::IoStatus::kData) break;
  }
  platform::CloseSocket(s);
  return total;
}

void BM_ListRequest(benchmark::State& state) {
  FullService::Get();
  std::vector<uint8_t> request = Block(static_cast<uint8_t>(state.range(0)));
  // Each client thread is a machine of its own (127.0.0.2, .3, ...): the
  // service takes one connection of a machine at a time.
  const uint32_t from = platform::InetAddr("127.0.0." + std::to_string(2 + state.thread_index()));
  size_t bytes = 0;
  for (auto _ : state) bytes = RoundTrip(request, nullptr, from);
  state.SetItemsProcessed(state.iterations());
  static const char* const kNames[] = {"", "all groups", "all users", "logged-in users", "", "", "note archive",
                                       "group members"};
  state.SetLabel(std::string(kNames[state.range(0)]) + ", " + std::to_string(bytes) + " bytes");
}
BENCHMARK(BM_ListRequest)->Arg(kReqAllGroups)->Arg(kReqAllUsers)->Arg(kReqActiveUsers)->Arg(kReqNoteArchive)
    ->Arg(kReqGroupUsers)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

// Time from the post's reply to its datagram on the group.
void BM_PostReplyToMulticast(benchmark::State& state) {
  FullService::Get();
  int group = platform::OpenMulticastSocket(50587, kGroup, 0);
  std::vector<uint8_t> post = Block(kReqPostNote);
  NoteDatagram note;
  note.set_user("user1");
  note.set_machine("pc1");
  note.set_text("benchmark");
  post.insert(post.end(), note.bytes().begin(), note.bytes().end());
  post.insert(post.end(), 8, 0);
  for (auto _ : state) {
    RoundTrip(post);
    Clock::time_point replied = Clock::now();
    uint8_t buf[Datagram::kSize];
    while (platform::ReceiveTimed(group, buf, 5000).status == platform::IoStatus::kData)
      if (platform::GetFixed16(buf, 0) == kMsgNote) break;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - replied).count());
  }
  platform::CloseSocket(group);
}
BENCHMARK(BM_PostReplyToMulticast)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// The floor: a 660-byte datagram there and back on the same loopback.
void BM_BareUdpRoundTrip(benchmark::State& state) {
  int a = platform::OpenUdpSocket(kLoopback, 40001), b = platform::OpenUdpSocket(kLoopback, 40002);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    uint8_t buf[Datagram::kSize];
    while (!stop) {
      platform::IoResult r = platform::ReceiveTimed(b, buf, 100);
      if (r.status == platform::IoStatus::kData) platform::SendDatagram(b, buf, kLoopback, 40001);
    }
  });
  Datagram d(kMsgNote);
  uint8_t buf[Datagram::kSize];
  for (auto _ : state) {
    platform::SendDatagram(a, d.bytes(), kLoopback, 40002);
    platform::ReceiveTimed(a, buf, 1000);
  }
  stop = true;
  echo.join();
  platform::CloseSocket(a);
  platform::CloseSocket(b);
}
BENCHMARK(BM_BareUdpRoundTrip)->Unit(benchmark::kMicrosecond);

// The floor of a list request: a connection to a listener of this process
// on the same loopback that reads a request block, answers 19 bytes and
// closes.
void BM_BareTcpRequest(benchmark::State& state) {
  int listener = platform::OpenTcpListener(kLoopback, 40003, 128);
  std::atomic<bool> stop{false};
  std::thread server([&] {
    std::vector<uint8_t> block(RequestBlock::kSize), answer(19);
    while (!stop) {
      uint32_t peer = 0;
      int s = platform::AcceptConnection(listener, &peer);
      if (s == platform::kInvalidSocket) continue;
      platform::ReceiveTimed(s, block, 1000);
      platform::SendTimed(s, answer, 1000);
      platform::CloseSocket(s);
    }
  });
  std::vector<uint8_t> request = Block(kReqActiveUsers), buf(64);
  for (auto _ : state) {
    int s = platform::ConnectTcp(kLoopback, 40003, 0, 3000, true);
    platform::SendTimed(s, request, 3000);
    while (platform::ReceiveTimed(s, buf, 3000).status == platform::IoStatus::kData) {}
    platform::CloseSocket(s);
  }
  state.SetItemsProcessed(state.iterations());
  stop = true;
  platform::CloseSocket(platform::ConnectTcp(kLoopback, 40003, 0, 3000));  // the last accept
  server.join();
  platform::CloseSocket(listener);
}
BENCHMARK(BM_BareTcpRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

// user2's catch-up from the start: his 500 notes among the 3000 archived,
// 100 a reply, over the requests it takes (the last one short). Runs last:
// his login would get him copies of the posts measured above.
void BM_CatchUp500Of3000Notes(benchmark::State& state) {
  FullService::Get();
  static const uint32_t session = [] {
    RegisterNoteServerMarshaler();
    platform::ComPtr<INoteServer> server;
    uint32_t code = 0, id = 0;
    if (platform::CoCreateInstanceEx(platform::GuidOf(kClsidNoteServer), "127.0.0.1", INoteServer::kIid,
                                     reinterpret_cast<void**>(server.Receive())) == platform::S_OK) {
      ClientMachine user2 = quillet::testing::TestClientMachine("user2", "pc2", kLoopback, "");
      ClientConfig config;
      server->Login(&user2, 0, &config, &code, &id);
    }
    return id;
  }();
  if (session == 0) return state.SkipWithError("user2 could not log in");
  RequestBlock block = RequestBlock::New();
  block.set_id_user("user2");
  block.set_id_machine("pc2");
  block.set_identified(1);
  block.set_session(session);
  block.set_code(kReqCatchUp);
  size_t notes = 0, requests = 0;
  for (auto _ : state) {
    notes = requests = 0;
    for (int32_t since = 0;;) {
      CatchUpBody body;
      body.set_since(since);
      std::vector<uint8_t> request(block.bytes().begin(), block.bytes().end()), answer;
      request.insert(request.end(), body.bytes().begin(), body.bytes().end());
      RoundTrip(request, &answer);
      ++requests;
      constexpr size_t kEntries = ReplyHeader::kSize + 8;
      if (answer.size() < kEntries || platform::GetFixed32(answer, ReplyHeader::kStatus) != kStatusOk)
        return state.SkipWithError("the catch-up was refused");
      const uint32_t count = platform::GetFixed32(answer, ReplyHeader::kSize);
      notes += count;
      if (count < CatchUpBody::kMaxNotes) break;
      since = ReceivedDatagram<NoteDatagram>(
                  std::span<const uint8_t>(answer).subspan(kEntries + (count - 1) * NoteDatagram::kSize))
                  .archive_id();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * notes));
  state.SetLabel(std::to_string(notes) + " notes in " + std::to_string(requests) + " requests");
}
BENCHMARK(BM_CatchUp500Of3000Notes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Posts accepted a second: four client machines (127.0.0.10 to .13), each
// with six posts in flight, as a machine's programs may have; every post is
// answered only once its note is kept (the note journal synced), many posts
// sharing one sync. Each post goes to a group of seven, none logged in. Runs
// after the catch-up: its posts push user2's notes out of the archive.
void BM_AcceptedPosts(benchmark::State& state) {
  FullService::Get();
  const uint32_t from = platform::InetAddr("127.0.0." + std::to_string(10 + state.thread_index() % 4));
  std::vector<uint8_t> post = Block(kReqPostNote);
  NoteDatagram note;
  note.set_text("a note kept before its answer");
  post.insert(post.end(), note.bytes().begin(), note.bytes().end());
  uint8_t head[8];
  platform::PutFixed32(head, 0, 1);
  platform::PutFixed32(head, 4, AddressEntry::kSize);
  post.insert(post.end(), head, head + 8);
  AddressEntry to;
  to.set_type(kAddressGroup);
  to.set_name("staff");
  post.insert(post.end(), to.bytes().begin(), to.bytes().end());
  int64_t refused = 0;
  for (auto _ : state) {
    std::vector<uint8_t> answer;
    RoundTrip(post, &answer, from);
    if (answer.size() != ReplyHeader::kSize || platform::GetFixed32(answer, ReplyHeader::kStatus) != kStatusOk)
      ++refused;
  }
  state.SetItemsProcessed(state.iterations() - refused);
  if (refused > 0) state.SkipWithError("posts were not accepted");
}
BENCHMARK(BM_AcceptedPosts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3)->Threads(24);

// The number of entries of a list reply, or -1 when it is not one.
int64_t ListCount(uint8_t code) {
  std::vector<uint8_t> answer;
  RoundTrip(Block(code), &answer);
  if (answer.size() < ReplyHeader::kSize + 4 || platform::GetFixed32(answer, ReplyHeader::kStatus) != kStatusOk)
    return -1;
  return platform::GetFixed32(answer, ReplyHeader::kSize);
}

ClientMachine Machine(const std::string& user, const std::string& machine, const std::string& password = "") {
  return quillet::testing::TestClientMachine(user, machine, kLoopback, password);
}

// Fills the service on this loopback as its administrator and clients would:
// `users` users in all (the administrator is one) added by the administrator,
// then `notes` posts to everybody, each archived. The users stay logged out:
// logged-in ones would be pinged and sent copies, which is the load test's
// business, not this figure's.
int Fill(const std::string& server_machine, int users, int notes) {
  platform::testing::ScopedMachine machine("benchclient");
  RegisterNoteServerMarshaler();
  platform::ComPtr<INoteServer> server;
  if (platform::CoCreateInstanceEx(platform::GuidOf(kClsidNoteServer), "127.0.0.1", INoteServer::kIid,
                                   reinterpret_cast<void**>(server.Receive())) != platform::S_OK) {
    std::fprintf(stderr, "no service answers on this loopback\n");
    return 1;
  }
  Clock::time_point start = Clock::now();
  ClientMachine admin = Machine("Administrator", server_machine, EncryptPassword("Vesta"));
  ClientConfig config;
  uint32_t code = 0, session = 0;
  server->Login(&admin, 1, &config, &code, &session);
  if (code != kNsDone) {
    std::fprintf(stderr, "administrator's login: %u\n", code);
    return 1;
  }
  for (int i = 1; i < users; ++i) {
    ClientMachine m = Machine("user" + std::to_string(i), "pc" + std::to_string(i));
    server->AddNoteClient(&m, session, &code);
    if (code != kNsDone) {
      std::fprintf(stderr, "adding user%d: %u\n", i, code);
      return 1;
    }
  }
  server.Reset();
  std::vector<uint8_t> post = Block(kReqPostNote);
  NoteDatagram note;
  note.set_user("user1");
  note.set_machine("pc1");
  note.set_text(std::string(299, 'n'));
  post.insert(post.end(), note.bytes().begin(), note.bytes().end());
  post.insert(post.end(), 8, 0);
  int busy = 0;
  for (int i = 0; i < notes;) {
    std::vector<uint8_t> answer;
    RoundTrip(post, &answer);
    uint32_t status = answer.size() >= ReplyHeader::kSize ? platform::GetFixed32(answer, ReplyHeader::kStatus) : 0;
    if (status == kStatusOk) {
      ++i;
    } else if (status == kStatusTooBusy && ++busy < 100000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the server's pacing: try again
    } else {
      std::fprintf(stderr, "post %d: status %u\n", i, status);
      return 1;
    }
  }
  // The server answers a post before it archives the note.
  int64_t archived = 0;
  platform::testing::WaitFor([&] { return (archived = ListCount(kReqNoteArchive)) >= notes; }, std::chrono::seconds(5));
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("users %lld\nnotes %lld\nfill_seconds %.1f\nbusy_replies %d\n",
              static_cast<long long>(ListCount(kReqAllUsers)), static_cast<long long>(archived), seconds, busy);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!platform::testing::InPrivateNetwork()) {
    std::fprintf(stderr, "run me in a network of my own: tests/support/in-private-network %s\n", argv[0]);
    return 2;
  }
  if (argc == 5 && std::strcmp(argv[1], "--fill") == 0) return Fill(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
