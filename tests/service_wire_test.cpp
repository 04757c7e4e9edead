// Quillet Service as a real process, spoken to over the wire byte for byte,
// in a network namespace of its own.
#include <gtest/gtest.h>

#include "platform/coding.h"
#include "platform/kernel/machine_objects.h"
#include "platform/net/ipv4.h"
#include "platform/net/socket.h"
#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "shared/service_events.h"
#include "shared/wire/datagram.h"
#include "shared/wire/request.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::RunProgram;
using platform::testing::WaitFor;

const std::string kService = std::string(QUILLET_BIN_DIR) + "/quillet-service";
const uint32_t kLoopback = platform::InetAddr("127.0.0.1");
const uint32_t kGroup = platform::InetAddr("225.45.235.34");

class ServiceWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every port and multicast group below is used inside a private network, so the test is
    // stopped here when it is not in one.
    ASSERT_TRUE(platform::testing::InPrivateNetwork());
    // The service must be registered first, or a bare start exits with status 2.
    ASSERT_EQ(RunProgram(kService, {"-RegServer"}, machine_.root()).first, 0);
    // Group and client ports are open before the service runs, so nothing
    // it sends is missed.
    group_ = platform::OpenMulticastSocket(50587, kGroup, 0);
    client_udp_ = platform::OpenUdpSocket(0, 50398);
    ASSERT_NE(group_, platform::kInvalidSocket);
    ASSERT_NE(client_udp_, platform::kInvalidSocket);
    service_ = std::make_unique<ChildProcess>(kService, std::vector<std::string>{}, std::vector<std::string>{},
                                              machine_.root());
    // Waiting for the started event means the service's ports are listening before any test
    // connects.
    ASSERT_TRUE(WaitFor([] { return platform::MachineEvent::Exists(kServiceStartedEvent); }));
  }
  void TearDown() override {
    if (service_) {
      service_->Signal(SIGTERM);
      EXPECT_EQ(service_->Wait(), 0);
    }
    platform::CloseSocket(group_);
    platform::CloseSocket(client_udp_);
  }

  // Sends a request and reads everything the server answers until it closes.
  std::vector<uint8_t> Request(const std::vector<uint8_t>& request) {
    int s = platform::ConnectTcp(kLoopback, 50782, 0, 3000);
    EXPECT_NE(s, platform::kInvalidSocket);
    EXPECT_EQ(platform::SendTimed(s, request, 3000).status, platform::IoStatus::kData);
    std::vector<uint8_t> answer;
    uint8_t buf[4096];
    // Keeps every byte received and reads until the result is anything but data. That result must
    // be a close, not a timeout or an error.
    while (true) {
      platform::IoResult r = platform::ReceiveTimed(s, buf, 8000);
      answer.insert(answer.end(), buf, buf + r.bytes);
      if (r.status != platform::IoStatus::kData) {
        EXPECT_EQ(r.status, platform::IoStatus::kClosed) << "the server closes every connection";
        break;
      }
    }
    platform::CloseSocket(s);
    return answer;
  }
  // The next datagram with that id on a socket, within a few seconds.
  std::optional<Datagram> Receive(int socket, uint16_t id) {
    // Skips datagrams with other ids, up to 20 of them. The first timeout or error ends the
    // search.
    for (int tries = 0; tries < 20; ++tries) {
      uint8_t buf[Datagram::kSize];
      platform::IoResult r = platform::ReceiveTimed(socket, buf, 3000);
      if (r.status != platform::IoStatus::kData) return std::nullopt;
      Datagram d = ReceivedDatagram(std::span<const uint8_t>(buf, static_cast<size_t>(r.bytes)));
      if (d.id() == id) return d;
    }
    return std::nullopt;
  }
  static std::vector<uint8_t> Block(uint8_t code, uint32_t identified = 0, uint32_t session = 0) {
    RequestBlock block = RequestBlock::New();
    block.set_id_user("ann");
    block.set_id_machine("pc1");
    block.set_identified(identified);
    block.set_session(session);
    block.set_code(code);
    return std::vector<uint8_t>(block.bytes().begin(), block.bytes().end());
  }

  platform::testing::ScopedMachine machine_{"server"};
  int group_ = platform::kInvalidSocket, client_udp_ = platform::kInvalidSocket;
  std::unique_ptr<ChildProcess> service_;
};

TEST_F(ServiceWireTest, RequestsPostsAndDatagrams) {
  // An unidentified all-groups request gets this exact reply, compared byte for byte.
  EXPECT_EQ(Request(Block(kReqAllGroups)),
            (std::vector<uint8_t>{10, 0, 1, 8, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 51, 0, 0, 0}));
  EXPECT_EQ(Request(Block(kReqAllGroups, 1, 12345)), BuildReply(0, kStatusNotValidated));
  // Request still requires the server to close the connection, even with no reply.
  EXPECT_TRUE(Request(Block(9)).empty()) << "an unknown request code gets no reply";

  std::vector<uint8_t> post = Block(kReqPostNote);
  NoteDatagram note;
  note.set_user("ann");
  note.set_machine("pc1");
  note.set_text("Fire drill at three");
  post.insert(post.end(), note.bytes().begin(), note.bytes().end());
  // The two 32-bit values after the note are the address count and the entry size, both zero.
  post.insert(post.end(), 8, 0);  // no addresses: a note for everybody
  EXPECT_EQ(Request(post), BuildReply(kReqPostNote, kStatusOk));
  std::optional<Datagram> delivered = Receive(group_, kMsgNote);
  ASSERT_TRUE(delivered);
  NoteDatagram got = ReceivedDatagram<NoteDatagram>(delivered->bytes());
  EXPECT_EQ(got.text(), "Fire drill at three");
  // The note arrives carrying the archive id the service gave it, which is 100 in this fresh
  // database.
  EXPECT_EQ(got.archive_id(), 100);
  EXPECT_EQ(got.user(), "ann");
  EXPECT_EQ(got.group(), "");

  SearchDatagram search;
  search.set_address("127.0.0.1");
  // The search goes to the group from the client's port, and the server's answer comes back to
  // that same socket.
  ASSERT_TRUE(platform::SendDatagram(client_udp_, search.bytes(), kGroup, 50587));
  std::optional<Datagram> answer = Receive(client_udp_, kMsgServerInfo);
  ASSERT_TRUE(answer);
  ServerInfoDatagram info = ReceivedDatagram<ServerInfoDatagram>(answer->bytes());
  EXPECT_EQ(info.machine(), "server");
  EXPECT_EQ(info.conn_port(), 50782);
  EXPECT_EQ(info.udp_port(), 51873);
  EXPECT_EQ(info.mcast_group(), "225.45.235.34");

  service_->Signal(SIGTERM);
  EXPECT_EQ(service_->Wait(), 0);
  // After the reset, TearDown does not signal or wait on a process that has already exited.
  service_.reset();
  // The group socket opened in SetUp is still open, so it receives the stopping message sent as
  // the service shuts down.
  EXPECT_TRUE(Receive(group_, kMsgServerStopping)) << "a stopping server tells the group";
}

}  // namespace
