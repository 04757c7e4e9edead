// The network object on real sockets. Runs in a network namespace of its
// own (tests/support/in-private-network): it binds the fixed ports and joins
// the group on the loopback.
#include "engine/note_network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/note.h"
#include "engine/quillcore_log.h"
#include "engine/server_calls.h"
#include "platform/com/com_ptr.h"
#include "platform/com/rpc_wire.h"
#include "platform/kernel/tick_count.h"
#include "platform/net/ipv4.h"
#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "shared/net/connection_io.h"

namespace {

using namespace platform;

const uint32_t kLoopback = InetAddr("127.0.0.1");
const uint32_t kGroup = InetAddr(kDefaultMCastAddr);

// A Note that keeps every datagram the network object hands it.
class CollectingNote : public CNote {
 public:
  HRESULT MsgRecvHandler(VARIANT* vMsgArray) override {
    std::vector<uint8_t> bytes;
    if (FAILED(ReadByteArrayVariant(*vMsgArray, &bytes))) return E_FAIL;
    std::lock_guard lock(mu_);
    received_.push_back(std::move(bytes));
    arrived_.notify_all();
    return S_OK;
  }
  // The datagrams received so far, once there are n (or after two seconds).
  std::vector<std::vector<uint8_t>> WaitFor(size_t n) {
    std::unique_lock lock(mu_);
    arrived_.wait_for(lock, std::chrono::seconds(2), [&] { return received_.size() >= n; });
    return received_;
  }

 private:
  std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<std::vector<uint8_t>> received_;
};

std::vector<uint8_t> Message(uint16_t id, size_t size = Datagram::kSize) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 4; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 3 + id);
  bytes[0] = static_cast<uint8_t>(id);
  bytes[1] = static_cast<uint8_t>(id >> 8);
  return bytes;
}

class NoteNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::testing::InPrivateNetwork()) << "run through tests/support/in-private-network";
    QuillcoreLog().SetLog(LogPath(), true);
    note_ = ComPtr<CollectingNote>(new CollectingNote);
    net_ = ComPtr<CNoteNetwork>(new CNoteNetwork);
  }
  void TearDown() override {
    net_->ShutdownNet();
    QuillcoreLog().SetLog("", false);
  }

  std::string LogPath() const { return machine_.root() + "/engine.log"; }
  // How many lines of the log hold both texts.
  int TimesLogged(const std::string& text, const std::string& also) const {
    std::ifstream in(LogPath(), std::ios::binary);
    int times = 0;
    for (std::string line; std::getline(in, line);)
      times += line.find(text) != std::string::npos && line.find(also) != std::string::npos;
    return times;
  }
  bool Logged(const std::string& text) const {
    std::ifstream in(LogPath(), std::ios::binary);
    std::stringstream log;
    log << in.rdbuf();
    return log.str().find(") " + text + "\r\n") != std::string::npos;
  }

  platform::testing::ScopedMachine machine_;
  ComPtr<CollectingNote> note_;
  ComPtr<CNoteNetwork> net_;
};

TEST_F(NoteNetworkTest, DatagramsToThePortAndTheGroupReachTheNoteAs660Bytes) {
  ASSERT_EQ(net_->InitNetwork(note_.Get(), 1, 0), S_OK);
  ASSERT_EQ(net_->SetMyIP(kLoopback), S_OK);
  ASSERT_EQ(net_->SetServerIP(kLoopback), S_OK);
  EXPECT_TRUE(Logged("Using multicast."));
  EXPECT_TRUE(Logged("Binding to network, IP address: 0.0.0.0"));
  EXPECT_TRUE(Logged("Using multicast address: 225.45.235.34, ttl is: 50"));
  EXPECT_TRUE(Logged("Started read thread OK."));

  int sender = OpenUdpSocket(kLoopback, 0);
  ASSERT_NE(sender, kInvalidSocket);
  ASSERT_TRUE(SetMulticastSending(sender, 1, kLoopback));
  ASSERT_TRUE(SendDatagram(sender, Message(kMsgPing), kLoopback, kDefaultClientPort));
  ASSERT_TRUE(SendDatagram(sender, Message(kMsgNote), kGroup, kDefaultMCastPort));
  // A short datagram is handed over zero-filled to the full size.
  ASSERT_TRUE(SendDatagram(sender, Message(kMsgSubscriptionsChanged, 40), kLoopback, kDefaultClientPort));

  std::vector<std::vector<uint8_t>> got = note_->WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  std::vector<uint8_t> short_one = Message(kMsgSubscriptionsChanged, 40);
  short_one.resize(Datagram::kSize);
  int ping = 0, note = 0, changed = 0;
  for (const auto& d : got) {
    ASSERT_EQ(d.size(), Datagram::kSize);
    ping += d == Message(kMsgPing);
    note += d == Message(kMsgNote);
    changed += d == short_one;
  }
  EXPECT_EQ(ping + note + changed, 3);

  // Shutting down joins the read thread: nothing reaches the Note after it,
  // its own wake-up datagram included, and the port is free again.
  ASSERT_EQ(net_->ShutdownNet(), S_OK);
  EXPECT_EQ(note_->WaitFor(3).size(), 3u);
  SendDatagram(sender, Message(kMsgPing), kLoopback, kDefaultClientPort);
  Sleep(100);
  EXPECT_EQ(note_->WaitFor(4).size(), 3u);
  CloseSocket(sender);
}

TEST_F(NoteNetworkTest, OnlyTheServersDatagramsAndAnAnswerToASearchReachTheNote) {
  const uint32_t stranger_address = InetAddr("127.0.0.2");
  std::atomic<bool> searching = false;
  net_->SetSearchState([&] { return searching.load(); });
  ASSERT_EQ(net_->InitNetwork(note_.Get(), 1, 0), S_OK);
  ASSERT_EQ(net_->SetServerIP(kLoopback), S_OK);
  int server = OpenUdpSocket(kLoopback, 0);
  int stranger = OpenUdpSocket(stranger_address, 0);
  ASSERT_NE(server, kInvalidSocket);
  ASSERT_NE(stranger, kInvalidSocket);
  ASSERT_TRUE(SetMulticastSending(server, 1, kLoopback));
  ASSERT_TRUE(SetMulticastSending(stranger, 1, kLoopback));
  auto ignored = [&] { return TimesLogged("Ignored message type", "from 127.0.0.2."); };

  for (uint16_t id : {kMsgNote, kMsgPing, kMsgMulticastProbe, kMsgSessionCleared, kMsgSubscriptionsChanged,
                      kMsgServerInfo}) {
    ASSERT_TRUE(SendDatagram(stranger, Message(id), kLoopback, kDefaultClientPort));
    ASSERT_TRUE(SendDatagram(stranger, Message(id), kGroup, kDefaultMCastPort));
  }
  ASSERT_TRUE(platform::testing::WaitFor([&] { return ignored() == 12; })) << ignored();
  ASSERT_TRUE(SendDatagram(server, Message(kMsgNote), kLoopback, kDefaultClientPort));
  ASSERT_TRUE(SendDatagram(server, Message(kMsgNote), kGroup, kDefaultMCastPort));
  std::vector<std::vector<uint8_t>> got = note_->WaitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Message(kMsgNote));
  EXPECT_EQ(got[1], Message(kMsgNote));

  // While the Note searches, whoever answers is heard; its server's other
  // messages still come from the server alone.
  searching = true;
  ASSERT_TRUE(SendDatagram(stranger, Message(kMsgPing), kLoopback, kDefaultClientPort));
  ASSERT_TRUE(SendDatagram(stranger, Message(kMsgServerInfo), kLoopback, kDefaultClientPort));
  ASSERT_TRUE(SendDatagram(server, Message(kMsgPing), kLoopback, kDefaultClientPort));
  got = note_->WaitFor(4);
  ASSERT_TRUE(platform::testing::WaitFor([&] { return ignored() == 13; })) << ignored();
  ASSERT_EQ(got.size(), 4u);
  std::multiset<std::vector<uint8_t>> answers(got.begin() + 2, got.end());
  EXPECT_EQ(answers, (std::multiset{Message(kMsgServerInfo), Message(kMsgPing)}));
  CloseSocket(server);
  CloseSocket(stranger);
}

TEST_F(NoteNetworkTest, ShutdownEndsTheReadThreadWhenItsOwnAddressIsUnknownOrElsewhere) {
  // The wake-up datagram goes to an address no socket of this object
  // listens on; the read thread must end all the same.
  ASSERT_EQ(net_->InitNetwork(note_.Get(), 0, 0), S_OK);
  ASSERT_EQ(net_->SetMyIP(InetAddr("10.9.9.9")), S_OK);
  EXPECT_EQ(net_->ShutdownNet(), S_OK);
  EXPECT_EQ(net_->ShutdownNet(), S_OK);  // a second call does nothing
  EXPECT_TRUE(note_->WaitFor(0).empty());
}

TEST_F(NoteNetworkTest, DatagramsToTheServerAndTheGroupAndMulticastOff) {
  int server = OpenUdpSocket(kLoopback, kDefaultUdpPort);
  int group = OpenMulticastSocket(kDefaultMCastPort, kGroup, kLoopback);
  ASSERT_NE(server, kInvalidSocket);
  ASSERT_NE(group, kInvalidSocket);

  ASSERT_EQ(net_->InitNetwork(note_.Get(), 1, 0), S_OK);
  ASSERT_EQ(net_->SetServerIP(kLoopback), S_OK);
  Variant login(Message(kMsgLogout));
  ASSERT_EQ(net_->SendMsgToServer(login.get()), S_OK);
  Datagram received;
  IoResult r = ReceiveTimed(server, received.bytes(), 2000);
  ASSERT_EQ(r.status, IoStatus::kData);
  EXPECT_EQ(r.bytes, static_cast<int>(Datagram::kSize));
  EXPECT_TRUE(std::ranges::equal(received.bytes(), Message(kMsgLogout)));

  Variant search(Message(kMsgSearch));
  ASSERT_EQ(net_->SendMCastMsg(search.get()), S_OK);
  r = ReceiveTimed(group, received.bytes(), 2000);
  ASSERT_EQ(r.status, IoStatus::kData);
  EXPECT_TRUE(std::ranges::equal(received.bytes(), Message(kMsgSearch)));

  VARIANT not_an_array;
  VariantInit(&not_an_array);
  EXPECT_EQ(net_->SendMsgToServer(&not_an_array), E_FAIL);
  EXPECT_EQ(net_->SendMsgToServer(nullptr), E_FAIL);

  // Without multicast the group is never sent to.
  ASSERT_EQ(net_->ShutdownNet(), S_OK);
  ASSERT_EQ(net_->InitNetwork(note_.Get(), 0, 0), S_OK);
  EXPECT_EQ(net_->SendMCastMsg(search.get()), E_FAIL);
  EXPECT_EQ(ReceiveTimed(group, received.bytes(), 200).status, IoStatus::kTimeout);
  CloseSocket(server);
  CloseSocket(group);
}

TEST_F(NoteNetworkTest, RequestConnectionWritesReadsInPiecesAndEndsWhenTheServerGoesQuiet) {
  // The command line reads its settings and opens no datagram socket.
  ASSERT_EQ(net_->InitNetwork(nullptr, 0, 1), S_OK);
  ASSERT_EQ(net_->SetServerIP(kLoopback), S_OK);
  uint32_t socket = 0;
  EXPECT_EQ(net_->ConnectToServer(&socket), E_FAIL);  // no server listening yet
  int listener = OpenTcpListener(kLoopback, kDefaultConnPort, 1);
  ASSERT_NE(listener, kInvalidSocket);
  ASSERT_EQ(net_->ConnectToServer(&socket), S_OK);
  uint32_t peer = 0;
  int server = AcceptConnection(listener, &peer);
  ASSERT_NE(server, kInvalidSocket);
  EXPECT_EQ(peer, kLoopback);

  Variant request(Message(kMsgNote, 256));
  ASSERT_EQ(net_->SendMsg(socket, request.get()), S_OK);
  std::vector<uint8_t> got(256);
  ConnectionRead arrived = ReadConnection(server, got);
  EXPECT_EQ(arrived.bytes, 256);
  EXPECT_EQ(got, Message(kMsgNote, 256));

  // A 256-byte reply in three pieces is read whole.
  std::vector<uint8_t> reply = Message(kMsgServerInfo, 256);
  std::thread writer([&] {
    for (auto [at, n] : {std::pair<size_t, size_t>{0, 100}, {100, 100}, {200, 56}}) {
      Sleep(30);
      SendTimed(server, std::span(reply).subspan(at, n), 1000);
    }
  });
  Variant buffer(std::vector<uint8_t>(256));
  uint32_t read = 0;
  EXPECT_EQ(net_->ReadMsg(socket, buffer.get(), &read), S_OK);
  writer.join();
  EXPECT_EQ(read, 256u);
  EXPECT_EQ(buffer.bytes(), reply);
  EXPECT_TRUE(Logged("Read 256 bytes in 3 read operations"));

  // A server that sends part of an 11-byte reply and falls silent: the read
  // ends after the wait with what came, as a failure.
  const uint8_t part[5] = {10, 0, 5, 0, 0};
  ASSERT_EQ(SendTimed(server, part, 1000).status, IoStatus::kData);
  Variant header(std::vector<uint8_t>(11));
  EXPECT_EQ(net_->ReadMsg(socket, header.get(), &read), kReadTimedOut);
  EXPECT_EQ(read, 5u);
  EXPECT_TRUE(Logged("TIME OUT out on network read."));
  EXPECT_TRUE(Logged("Overlapped read error on network."));

  Variant empty;
  ASSERT_EQ(MakeByteArrayVariant({}, empty.get()), S_OK);  // an array of no bytes
  EXPECT_EQ(net_->ReadMsg(socket, empty.get(), &read), E_FAIL);

  // The server closes after a short answer: what came is read, no failure.
  ASSERT_EQ(SendTimed(server, part, 1000).status, IoStatus::kData);
  CloseSocket(server);
  EXPECT_EQ(net_->ReadMsg(socket, header.get(), &read), S_OK);
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(net_->CloseConnection(socket), S_OK);
  CloseSocket(listener);
}

TEST_F(NoteNetworkTest, ConnectionsToTheServerLeaveFromTheClientsOwnAddress) {
  // A second address of this machine, on the loopback of the test's network.
  ASSERT_EQ(platform::testing::RunProgram("/usr/sbin/ip", {"addr", "add", "10.9.8.7/32", "dev", "lo"}, machine_.root())
                .first,
            0);
  ASSERT_EQ(net_->InitNetwork(note_.Get(), 0, 0), S_OK);
  ASSERT_EQ(net_->SetServerIP(kLoopback), S_OK);
  int datagrams = OpenUdpSocket(kLoopback, kDefaultUdpPort);
  ASSERT_NE(datagrams, kInvalidSocket);
  int requests = OpenTcpListener(kLoopback, kDefaultConnPort, 1);
  int objects = OpenTcpListener(kLoopback, ObjectRpcPort(), 1);
  ASSERT_NE(requests, kInvalidSocket);
  ASSERT_NE(objects, kInvalidSocket);
  struct Case {
    const char* own;
    const char* peer;  // as the server sees it
  };
  const Case cases[] = {
      {"0.0.0.0", "127.0.0.1"},  // unknown: the system's choice
      {"10.9.8.7", "10.9.8.7"},
      {"10.9.9.9", "127.0.0.1"},  // another machine's, as a computer name may resolve to
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own);
    ASSERT_EQ(net_->SetMyIP(InetAddr(c.own)), S_OK);
    uint32_t socket = 0;
    ASSERT_EQ(net_->ConnectToServer(&socket), S_OK);
    uint32_t peer = 0;
    CloseSocket(AcceptConnection(requests, &peer));
    EXPECT_EQ(peer, InetAddr(c.peer)) << "request";
    net_->CloseConnection(socket);

    // The server object's connection, refused once it is seen.
    peer = 0;
    std::thread server([&] { CloseSocket(AcceptConnection(objects, &peer)); });
    EXPECT_FALSE(ServerObjectOn("127.0.0.1", InetAddr(c.own)));
    server.join();
    EXPECT_EQ(peer, InetAddr(c.peer)) << "server object";

    // Datagrams to the server (ping answers, logouts) leave from there too.
    Variant alive(UserDatagram(kMsgAlive).bytes());
    ASSERT_EQ(net_->SendMsgToServer(alive.get()), S_OK);
    uint8_t buffer[Datagram::kSize];
    peer = 0;
    ASSERT_EQ(ReceiveDatagram(datagrams, buffer, &peer), static_cast<int>(Datagram::kSize));
    EXPECT_EQ(peer, InetAddr(c.peer)) << "datagram";
  }
  CloseSocket(datagrams);
  CloseSocket(requests);
  CloseSocket(objects);
}

TEST_F(NoteNetworkTest, AddressesAndNames) {
  uint32_t address = 7;
  EXPECT_EQ(net_->GetInetAddr("10.1.1.5", &address), S_OK);
  EXPECT_EQ(address, InetAddr("10.1.1.5"));
  EXPECT_EQ(net_->GetInetAddr("quillhost", &address), E_FAIL);
  EXPECT_EQ(address, 0u);

  Bstr text;
  EXPECT_EQ(net_->GetNetAddFromNum(InetAddr("192.168.1.10"), text.Receive()), S_OK);
  EXPECT_EQ(text.ansi(), "192.168.1.10");

  struct Case {
    const char* text;
    const char* address;  // "0.0.0.0": no result
    const char* host_name;
  };
  const Case cases[] = {
      {"localhost", "127.0.0.1", "localhost"},
      {"127.0.0.1", "127.0.0.1", "127.0.0.1"},  // a 3-digit part: looked up as a name
      {"10.1.1.5", "10.1.1.5", ""},              // converted; no name for it here
      {"no-such-host.invalid", "0.0.0.0", ""},
  };
  for (const Case& c : cases) {
    Bstr name;
    EXPECT_EQ(net_->ResolveHostIP(c.text, name.Receive(), &address), S_OK) << c.text;
    EXPECT_EQ(address, InetAddr(c.address)) << c.text;
    EXPECT_EQ(name.ansi(), c.host_name) << c.text;
  }
}

}  // namespace
