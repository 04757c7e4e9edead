/*
 * Tests CLConnProto against ScriptedNetwork, a COM network object whose ReadMsg hands out a
 * scripted answer in order and ends a read that runs short with a chosen result. The cases cover a
 * list reply and closing on destruction, a post sent in one write, replies that must fail, a
 * truncated list, and telling a connection ended unanswered from a quiet, refused or partial one.
 * Each failing case gets its own network object, so the read position starts from the beginning.
 */
#include "engine/cl_conn_proto.h"

#include <gtest/gtest.h>

#include "platform/coding.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"

namespace {

using platform::HRESULT;
using platform::VARIANT;

// A network object whose server answers from a script.
class ScriptedNetwork : public platform::ComObject<INoteNetwork> {
 public:
  std::vector<uint8_t> answer;  // what the server sends back
  bool refuse = false;
  // Returned by a read that got fewer bytes than it asked for, so tests can play a close, a reset,
  // a timeout or a refusal.
  HRESULT end = platform::S_OK;  // how a read that finds the answer used up ends
  std::vector<uint8_t> sent;
  bool closed = false;

  HRESULT ConnectToServer(uint32_t* socket) override {
    *socket = 7;
    // The socket is set even on refusal; Run then fails before marking the connection open.
    return refuse ? platform::E_FAIL : platform::S_OK;
  }
  HRESULT SendMsg(uint32_t, VARIANT* bytes) override { return platform::ReadByteArrayVariant(*bytes, &sent); }
  HRESULT ReadMsg(uint32_t, VARIANT* buffer, uint32_t* read) override {
    std::vector<uint8_t> want;
    platform::ReadByteArrayVariant(*buffer, &want);
    // A read takes at most what is left of the answer; at_ moves on, so the header and body reads
    // share one script.
    size_t n = std::min(want.size(), answer.size() - at_);
    std::copy_n(answer.begin() + static_cast<long>(at_), n, want.begin());
    at_ += n;
    *read = static_cast<uint32_t>(n);
    platform::VariantClear(buffer);
    HRESULT made = platform::MakeByteArrayVariant(want, buffer);
    // A short read reports `end`; a full read reports the result of rebuilding the buffer.
    return n < want.size() ? end : made;
  }
  HRESULT CloseConnection(uint32_t) override {
    closed = true;
    return platform::S_OK;
  }
  HRESULT InitNetwork(INote*, int32_t, int32_t) override { return platform::E_NOTIMPL; }
  HRESULT ShutdownNet() override { return platform::E_NOTIMPL; }
  HRESULT SendMsgToServer(VARIANT*) override { return platform::E_NOTIMPL; }
  HRESULT SendMCastMsg(VARIANT*) override { return platform::E_NOTIMPL; }
  HRESULT GetInetAddr(const char*, uint32_t*) override { return platform::E_NOTIMPL; }
  HRESULT ResolveHostIP(const char*, platform::BSTR*, uint32_t*) override { return platform::E_NOTIMPL; }
  HRESULT GetNetAddFromNum(uint32_t, platform::BSTR*) override { return platform::E_NOTIMPL; }
  HRESULT SetServerIP(uint32_t) override { return platform::E_NOTIMPL; }
  HRESULT SetMyIP(uint32_t) override { return platform::E_NOTIMPL; }

 private:
  size_t at_ = 0;
};

RequestBlock Block(uint8_t code) {
  RequestBlock block = RequestBlock::New();
  block.set_code(code);
  return block;
}

class ConnProtoTest : public ::testing::Test {
 protected:
  platform::ComPtr<ScriptedNetwork> net_{new ScriptedNetwork};
};

TEST_F(ConnProtoTest, ListRequestReadsTheAnnouncedEntries) {
  std::vector<uint8_t> names(2 * 51, 'g');
  // Two 51-byte names give a list of count 2 and entry size 51.
  net_->answer = BuildListReply(kReqAllGroups, 51, names);
  {
    CLConnProto request(net_.Get());
    ASSERT_TRUE(request.Run(Block(kReqAllGroups)));
    uint32_t count = 0, size = 0;
    std::span<const uint8_t> entries;
    ASSERT_TRUE(request.ListResult(&count, &size, &entries));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(size, 51u);
    EXPECT_EQ(entries.size(), 102u);
    // With no extra bytes, the message sent is the request block alone, 256 bytes.
    EXPECT_EQ(net_->sent.size(), 256u);
  }
  EXPECT_TRUE(net_->closed) << "the connection closes with the request";
}

TEST_F(ConnProtoTest, PostSendsEverythingInOneWriteAndWantsNoList) {
  net_->answer = BuildReply(kReqPostNote, kStatusOk);
  std::vector<uint8_t> extra(660 + 8, 1);
  CLConnProto request(net_.Get());
  EXPECT_TRUE(request.Run(Block(kReqPostNote), extra));
  // 256 bytes of block plus 668 extra bytes make 924 in the single send.
  EXPECT_EQ(net_->sent.size(), 924u);
  EXPECT_EQ(request.status(), 100u);
}

struct Refusal {
  std::vector<uint8_t> answer;
  uint32_t status;
};

TEST_F(ConnProtoTest, RefusedMismatchedShortAndHugeRepliesFail) {
  ReplyHeader huge(kReqAllGroups, 0xFFFFFFF0u, kStatusOk);
  ReplyHeader empty_list(kReqAllGroups, 0, kStatusOk);
  ReplyHeader other_code(kReqAllUsers, 8, kStatusOk);
  // Each case gives the status Run must leave: a full header sets it even when the code or length
  // then fails it, and the 4-byte reply never completes a header, so the status stays 0.
  const Refusal cases[] = {
      {BuildReply(0, kStatusNotValidated), 201},
      {std::vector<uint8_t>(empty_list.bytes().begin(), empty_list.bytes().end()), 100},
      {std::vector<uint8_t>(other_code.bytes().begin(), other_code.bytes().end()), 100},
      {std::vector<uint8_t>(huge.bytes().begin(), huge.bytes().end()), 100},
      {std::vector<uint8_t>{10, 0, 1, 8}, 0},
  };
  for (const Refusal& c : cases) {
    platform::ComPtr<ScriptedNetwork> net(new ScriptedNetwork);
    net->answer = c.answer;
    CLConnProto request(net.Get());
    EXPECT_FALSE(request.Run(Block(kReqAllGroups)));
    EXPECT_EQ(request.status(), c.status);
  }
  net_->refuse = true;
  CLConnProto refused(net_.Get());
  EXPECT_FALSE(refused.Run(Block(kReqAllGroups)));
}

TEST_F(ConnProtoTest, ShortListKeepsWhatArrived) {
  std::vector<uint8_t> reply = BuildListReply(kReqAllGroups, 51, std::vector<uint8_t>(3 * 51, 'g'));
  // Cutting 60 bytes leaves 93 of the 153 entry bytes; the count block still says 3.
  reply.resize(reply.size() - 60);
  net_->answer = reply;
  CLConnProto request(net_.Get());
  ASSERT_TRUE(request.Run(Block(kReqAllGroups)));
  uint32_t count = 0, size = 0;
  std::span<const uint8_t> entries;
  ASSERT_TRUE(request.ListResult(&count, &size, &entries));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(entries.size(), 3u * 51 - 60);
}

// A server that does not know a request ends the connection unanswered; one
// that goes quiet, answers in part or is not there is not taken for that.
TEST_F(ConnProtoTest, AConnectionEndedWithoutReplyIsToldFromOneThatWentQuiet) {
  struct Case {
    std::vector<uint8_t> answer;
    HRESULT end;
    bool unanswered;
  } cases[] = {
      {{}, platform::S_OK, true},         // closed
      {{}, platform::E_FAIL, true},       // reset, closing on the unread request
      {{}, kReadTimedOut, false},         // quiet
      {{}, kConnectionRefused, false},    // no server listening
      {{10, 0, 8}, platform::S_OK, false},  // a part of a reply
      {BuildReply(0, kStatusNotValidated), platform::S_OK, false},
  };
  for (const Case& c : cases) {
    platform::ComPtr<ScriptedNetwork> net(new ScriptedNetwork);
    net->answer = c.answer;
    net->end = c.end;
    CLConnProto request(net.Get());
    EXPECT_FALSE(request.Run(Block(kReqCatchUp)));
    EXPECT_EQ(request.closed_unanswered(), c.unanswered) << c.answer.size() << " " << c.end;
  }
}

}  // namespace
