// Remote activation and calls over the object-RPC layer. Runs in a network
// namespace of its own (tests/support/in-private-network): servers listen on
// the object port, clients reach them on the loopback.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/coding.h"
#include "platform/com/activation.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/com/marshal.h"
#include "platform/com/rpc_server.h"
#include "platform/com/rpc_wire.h"
#include "platform/com/task_memory.h"
#include "platform/com/test_calc.h"
#include "platform/net/ipv4.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"

namespace platform {
namespace {

using platform::testing::WaitFor;
using testing::CTestCalc;
using testing::ITestCalc;
using testing::kClsidTestCalc;
using testing::TestAnswer;
using testing::TestRequest;
using Bytes = std::vector<uint8_t>;

const uint32_t kLoopback = InetAddr("127.0.0.1");

// ASSERT in a helper returns from this helper only, so the calling test goes on after a failed
// registry write.
void SetObjectPort(uint16_t port) {
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, "SOFTWARE\\ObjectRpc", &key), kRegSuccess);
  ASSERT_EQ(key.SetValue("Port", RegValue::Dword(port)), kRegSuccess);
}

// The proxy arrives through Out(), so after a failure calc stays empty;
// UnreachableServerIsUnavailable checks this.
HRESULT Remote(ComPtr<ITestCalc>* calc, const std::string& host = "127.0.0.1") {
  return CoCreateInstanceEx(kClsidTestCalc, host, ITestCalc::kIid, calc->Out());
}

// SetUp registers the marshaler, then the class object, then starts the server, so every test
// begins with a server ready to activate the test class.
class ComRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::testing::InPrivateNetwork()) << "run through tests/support/in-private-network";
    testing::RegisterTestCalcMarshaler();
    ASSERT_EQ(CoRegisterClassObject(kClsidTestCalc, &testing::g_test_calc_factory, &cookie_), S_OK);
    ASSERT_EQ(StartObjectRpcServer(0), S_OK);
  }
  // The server is stopped before the object count is checked, so objects of connections it closes
  // are already released. Several tests stop it themselves, so a second stop must be harmless.
  void TearDown() override {
    StopObjectRpcServer();
    EXPECT_EQ(CoRevokeClassObject(cookie_), S_OK);
    EXPECT_EQ(CTestCalc::Live(), 0) << "the server keeps objects of closed connections";
  }

  platform::testing::ScopedMachine machine_;
  uint32_t cookie_ = 0;
};

TEST_F(ComRemoteTest, EveryMethodCrossesByteForByte) {
  ComPtr<ITestCalc> remote;
  ASSERT_EQ(Remote(&remote), S_OK);
  ComPtr<ITestCalc> local(new CTestCalc());

  uint32_t sum = 0;
  // 0xFFFFFFFF + 2 wraps in 32 bits to 1, so the sum checks that the result crosses as an unsigned
  // 32-bit value.
  EXPECT_EQ(remote->Add(0xFFFFFFFF, 2, &sum), S_OK);
  EXPECT_EQ(sum, 1u);

  // In-record by pointer, out-record allocated on this side.
  TestRequest request;
  request.set_id(0xA1B2C3D4);
  request.set_name("Zo\xEB");
  request.set_flags(0x0F0F);
  request.set_a(7);
  request.set_b(0xFFFFFFF0);
  TestAnswer *got = nullptr, *expected = nullptr;
  EXPECT_EQ(remote->Describe(&request, &got), S_OK);
  EXPECT_EQ(local->Describe(&request, &expected), S_OK);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*got, *expected);
  EXPECT_EQ(got->greeting(), "Hello, Zo\xEB");
  CoTaskMemFree(got);
  CoTaskMemFree(expected);
  // A non-null value here shows that the failed call writes null rather than leaving the pointer
  // as it was.
  got = reinterpret_cast<TestAnswer*>(&sum);  // overwritten, not freed
  EXPECT_EQ(remote->Describe(nullptr, &got), E_POINTER);
  EXPECT_EQ(got, nullptr);

  // Out-record into the caller's memory.
  TestAnswer filled, local_filled;
  EXPECT_EQ(remote->Fill(-3, &filled), S_OK);
  EXPECT_EQ(local->Fill(-3, &local_filled), S_OK);
  EXPECT_EQ(filled, local_filled);

  // BSTRs: counted (a zero inside), null and empty kept apart.
  const std::u16string text(u"ab\0c\u20AC\U0001F600", 7);
  BSTR in = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  BSTR out = nullptr;
  EXPECT_EQ(remote->Reverse(in, &out), S_OK);
  std::u16string reversed(text.rbegin(), text.rend());
  // SysStringLen gives the counted length, so the zero inside does not cut the comparison short.
  EXPECT_EQ(std::u16string(out, SysStringLen(out)), reversed);
  SysFreeString(in);
  SysFreeString(out);
  // A null BSTR gives S_FALSE and a null result, while an empty one gives a non-null, zero-length
  // result: the two stay distinct across the wire.
  EXPECT_EQ(remote->Reverse(nullptr, &out), S_FALSE);
  EXPECT_EQ(out, nullptr);
  BSTR empty = SysAllocString(u"");
  EXPECT_EQ(remote->Reverse(empty, &out), S_OK);
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(SysStringLen(out), 0u);
  SysFreeString(empty);
  SysFreeString(out);

  // Byte arrays in and out, every byte value; empty arrays; VT_EMPTY.
  for (size_t n : {size_t{256}, size_t{0}}) {
    Bytes all(n);
    for (size_t i = 0; i < n; ++i) all[i] = static_cast<uint8_t>(i);
    VARIANT arg, result, local_result;
    ASSERT_EQ(MakeByteArrayVariant(all, &arg), S_OK);
    EXPECT_EQ(remote->Mirror(&arg, &result), S_OK);
    EXPECT_EQ(local->Mirror(&arg, &local_result), S_OK);
    Bytes got_bytes, expected_bytes;
    EXPECT_EQ(ReadByteArrayVariant(result, &got_bytes), S_OK);
    EXPECT_EQ(ReadByteArrayVariant(local_result, &expected_bytes), S_OK);
    EXPECT_EQ(got_bytes, expected_bytes);
    EXPECT_EQ(got_bytes.size(), n);
    // arg is cleared as well, since MakeByteArrayVariant allocated its array.
    for (VARIANT* v : {&arg, &result, &local_result}) EXPECT_EQ(VariantClear(v), S_OK);
  }
  VARIANT nothing, result;
  VariantInit(&nothing);
  EXPECT_EQ(remote->Mirror(&nothing, &result), S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 5;
  EXPECT_EQ(remote->Mirror(&number, &result), DISP_E_BADVARTYPE);  // the method's own answer

  // A failure comes back with its out-code set.
  uint32_t code = 0;
  // For 7 the method sets 2007. The out-argument crosses even though the HRESULT fails; only
  // transport failures zero the outs.
  EXPECT_EQ(remote->Refuse(7, &code), E_FAIL);
  EXPECT_EQ(code, 2007u);
}

TEST_F(ComRemoteTest, ActivationByNameAndAsLocalServer) {
  ComPtr<ITestCalc> by_name, local_server;
  ASSERT_EQ(Remote(&by_name, "localhost"), S_OK);
  // The class is not registered in process on this machine: the local server serves it.
  ASSERT_EQ(CoCreateInstance(kClsidTestCalc, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, ITestCalc::kIid,
                             local_server.Out()),
            S_OK);
  uint32_t sum = 0;
  EXPECT_EQ(by_name->Add(1, 2, &sum), S_OK);
  EXPECT_EQ(local_server->Add(sum, 3, &sum), S_OK);
  EXPECT_EQ(sum, 6u);
  // Both activations are served by this process's own server, so both objects count here.
  EXPECT_EQ(CTestCalc::Live(), 2);

  // The proxy is one object answering its own interface only.
  ComPtr<IUnknown> a, b;
  EXPECT_EQ(by_name.As(&a), S_OK);
  EXPECT_EQ(a.As(&b), S_OK);
  // QueryInterface for IUnknown gives the same pointer each time, as COM identity requires of one
  // object.
  EXPECT_EQ(a.Get(), b.Get());
  ComPtr<IClassFactory> not_one;
  EXPECT_EQ(by_name.As(&not_one), E_NOINTERFACE);
}

TEST_F(ComRemoteTest, ActivationErrors) {
  constexpr CLSID kUnknownClass = GuidOf("{6A1C52EE-3F47-4B8E-9E21-7D04C1B5A903}");
  constexpr IID kUnimplemented = GuidOf("{6A1C52ED-3F47-4B8E-9E21-7D04C1B5A903}");
  // A marshaler the layer has here, for an interface the class lacks.
  InterfaceMarshaler other = *FindInterfaceMarshaler(ITestCalc::kIid);
  other.iid = kUnimplemented;
  RegisterInterfaceMarshaler(other);

  // out points at itself, so a null afterwards proves the failed call overwrote it.
  void* out = &out;
  EXPECT_EQ(CoCreateInstanceEx(kUnknownClass, "127.0.0.1", ITestCalc::kIid, &out), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CoCreateInstanceEx(kClsidTestCalc, "127.0.0.1", kUnimplemented, &out), E_NOINTERFACE);
  EXPECT_EQ(CoCreateInstanceEx(kClsidTestCalc, "127.0.0.1", IUnknown::kIid, &out), E_NOINTERFACE);  // no marshaler
  // With only the in-process context allowed, the class is not found, since it is not registered
  // in process.
  EXPECT_EQ(CoCreateInstance(kClsidTestCalc, nullptr, CLSCTX_INPROC_SERVER, ITestCalc::kIid, &out),
            REGDB_E_CLASSNOTREG);
  // A non-null outer object asks for aggregation, which the local-server path refuses.
  EXPECT_EQ(CoCreateInstance(kClsidTestCalc, &testing::g_test_calc_factory, CLSCTX_LOCAL_SERVER, ITestCalc::kIid, &out),
            CLASS_E_NOAGGREGATION);
  // None of the failed activations leave an object behind.
  EXPECT_EQ(CTestCalc::Live(), 0);
}

TEST_F(ComRemoteTest, UnreachableServerIsUnavailable) {
  StopObjectRpcServer();
  // A loopback address with nothing listening, a name under .invalid that never resolves, and a
  // third address all fail the same way, leaving calc empty.
  for (const char* host : {"127.0.0.1", "no-such-host.invalid", "10.255.255.1"}) {
    SCOPED_TRACE(host);
    ComPtr<ITestCalc> calc;
    EXPECT_EQ(Remote(&calc, host), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_FALSE(calc);
  }
}

TEST_F(ComRemoteTest, TheConnectionLeavesFromTheLocalAddressAsked) {
  StopObjectRpcServer();  // a server of the test's own sees where callers come from
  // The test's own listener on the default port stands in for the server; it records the caller's
  // address and then closes.
  int listener = OpenTcpListener(kLoopback, kDefaultObjectRpcPort, 4);
  ASSERT_NE(listener, kInvalidSocket);
  struct Case {
    const char* local;
    const char* peer;  // as the server sees it; "": no connection
  };
  const Case cases[] = {
      {"0.0.0.0", "127.0.0.1"},  // the system's choice, as before
      {"127.0.0.2", "127.0.0.2"},
      {"10.9.9.9", ""},  // not this machine's address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    uint32_t peer = 0;
    std::thread server;
    // No accept thread when no connection can be made, since it would wait forever and join would
    // hang.
    if (*c.peer != '\0')
      server = std::thread([&] { CloseSocket(AcceptConnection(listener, &peer)); });  // refuses by closing
    ComPtr<ITestCalc> calc;
    EXPECT_EQ(CoCreateInstanceEx(kClsidTestCalc, "127.0.0.1", ITestCalc::kIid, calc.Out(), InetAddr(c.local)),
              RPC_S_SERVER_UNAVAILABLE);
    if (server.joinable()) server.join();
    EXPECT_EQ(peer, *c.peer != '\0' ? InetAddr(c.peer) : 0u);
  }
  CloseSocket(listener);

  // And a real activation from another address of this machine.
  ASSERT_EQ(StartObjectRpcServer(0), S_OK);
  ComPtr<ITestCalc> calc;
  ASSERT_EQ(CoCreateInstanceEx(kClsidTestCalc, "127.0.0.1", ITestCalc::kIid, calc.Out(), InetAddr("127.0.0.3")), S_OK);
  uint32_t sum = 0;
  EXPECT_EQ(calc->Add(2, 3, &sum), S_OK);
  EXPECT_EQ(sum, 5u);
}

TEST_F(ComRemoteTest, ObjectPortComesFromTheRegistry) {
  StopObjectRpcServer();
  // The Port value written here must be what ObjectRpcPort reads back and what the server then
  // listens on.
  SetObjectPort(50999);
  ASSERT_EQ(ObjectRpcPort(), 50999);
  ASSERT_EQ(StartObjectRpcServer(kLoopback), S_OK);
  // Nothing may answer on the default port within 1000 ms, showing the server did not also bind
  // there.
  int default_port = ConnectTcp(kLoopback, kDefaultObjectRpcPort, 0, 1000);
  EXPECT_EQ(default_port, kInvalidSocket);
  CloseSocket(default_port);
  ComPtr<ITestCalc> calc;
  EXPECT_EQ(Remote(&calc), S_OK);
}

// Each activation opens its own connection and object; copies of one proxy share that connection.
TEST_F(ComRemoteTest, EachReferenceIsAConnectionClosedAtItsLastRelease) {
  ComPtr<ITestCalc> first, second;
  ASSERT_EQ(Remote(&first), S_OK);
  ASSERT_EQ(Remote(&second), S_OK);
  EXPECT_EQ(CTestCalc::Live(), 2);

  ComPtr<ITestCalc> copy = first;  // one more reference to the same proxy
  first.Reset();
  uint32_t sum = 0;
  EXPECT_EQ(copy->Add(2, 2, &sum), S_OK);
  EXPECT_EQ(CTestCalc::Live(), 2);
  copy.Reset();
  // The server drops the object only after it sees the connection close, so the count is polled
  // rather than checked at once.
  EXPECT_TRUE(WaitFor([] { return CTestCalc::Live() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(second->Add(3, 3, &sum), S_OK);
  second.Reset();
  EXPECT_TRUE(WaitFor([] { return CTestCalc::Live() == 0; }, std::chrono::seconds(5)));
}

TEST_F(ComRemoteTest, CallsOnDifferentConnectionsRunInParallel) {
  ComPtr<ITestCalc> a, b;
  ASSERT_EQ(Remote(&a), S_OK);
  ASSERT_EQ(Remote(&b), S_OK);
  // Each call returns S_OK only while the other is inside the method too.
  HRESULT first = E_FAIL;
  // Meet(2) returns only once two callers are inside it, so serialised connections would leave
  // both calls waiting.
  std::thread other([&] { first = a->Meet(2); });
  HRESULT second = b->Meet(2);
  other.join();
  EXPECT_EQ(first, S_OK);
  EXPECT_EQ(second, S_OK);
}

TEST_F(ComRemoteTest, StopWaitsForCallsInProgressAndReleasesObjects) {
  ComPtr<ITestCalc> calc;
  ASSERT_EQ(Remote(&calc), S_OK);
  HRESULT remote_call = S_OK;
  std::thread caller([&] { remote_call = calc->Meet(2); });
  // Waiting() reaching 1 shows the remote call is inside Meet on the server before Stop begins.
  ASSERT_TRUE(WaitFor([] { return CTestCalc::Waiting() == 1; }, std::chrono::seconds(5)));
  // The partner comes only after Stop has begun (its listener gone, so a
  // machine however loaded keeps that order): Stop must wait for it.
  HRESULT partner = E_FAIL;
  std::atomic<bool> partner_here{false};
  std::thread late([&] {
    // The probe fails only once the listener is gone, that is, once Stop has begun; only then does
    // the partner arrive.
    WaitFor(
        [] {
          int probe = ConnectTcp(kLoopback, ObjectRpcPort(), 0, 1000);
          CloseSocket(probe);
          return probe == kInvalidSocket;
        },
        std::chrono::seconds(10));
    partner_here = true;
    {
      // The partner is a plain local object, so it is the one object allowed to be alive after
      // Stop.
      CTestCalc object;
      partner = object.Meet(2);
    }
    partner_here = false;
  });
  StopObjectRpcServer();
  // Only the partner, this side's own object, may still be there.
  const bool partner_gone = !partner_here;
  EXPECT_LE(CTestCalc::Live(), partner_gone ? 0 : 1) << "a method still ran after Stop";
  late.join();
  caller.join();
  EXPECT_EQ(partner, S_OK);
  EXPECT_EQ(remote_call, RPC_S_SERVER_UNAVAILABLE);  // its connection ended before the reply
  uint32_t sum = 0;
  // The proxy's connection is gone, so later calls fail as well.
  EXPECT_EQ(calc->Add(1, 1, &sum), RPC_S_SERVER_UNAVAILABLE);
}

TEST_F(ComRemoteTest, ServerKilledMidSessionBreaksTheProxy) {
  StopObjectRpcServer();
  // The server runs in a child process of its own, which is killed.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child only serves and never returns into the test runner; a failed start exits at once.
  if (child == 0) {
    if (FAILED(StartObjectRpcServer(0))) _exit(1);
    for (;;) pause();
  }
  // Kills and reaps the child on every way out of the test, including an early return from a
  // failed ASSERT.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{child};

  ComPtr<ITestCalc> calc;
  // Retried because the child's server may not be listening yet.
  ASSERT_TRUE(WaitFor([&] { return SUCCEEDED(Remote(&calc)); }, std::chrono::seconds(5)));
  uint32_t sum = 0;
  ASSERT_EQ(calc->Add(20, 22, &sum), S_OK);
  EXPECT_EQ(sum, 42u);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // Set to a non-zero value so the zeroing of out-arguments after a failed call can be seen.
  sum = 7;
  EXPECT_EQ(calc->Add(1, 2, &sum), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(sum, 0u);  // out-arguments of a failed call are zeroed
  // A second call fails too: the broken proxy does not reconnect.
  EXPECT_EQ(calc->Add(1, 2, &sum), RPC_S_SERVER_UNAVAILABLE);
  ComPtr<ITestCalc> again;
  EXPECT_EQ(Remote(&again), RPC_S_SERVER_UNAVAILABLE);
}

// A connection of the tests' own, speaking raw frames.
class RawConnection {
 public:
  // from chooses the local address (0 lets the system choose); the connect waits at most 2000 ms.
  explicit RawConnection(uint16_t port, uint32_t from = 0) : socket_(ConnectTcp(kLoopback, port, from, 2000)) {}
  ~RawConnection() { CloseSocket(socket_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return socket_ != kInvalidSocket; }
  bool Send(const Bytes& bytes) { return SendTimed(socket_, bytes, 2000).status == IoStatus::kData; }
  // The next frame from the server; nothing once it has closed the
  // connection (a frame that does not come within 5 s fails the test).
  std::optional<Bytes> Receive() {
    Bytes frame;
    // A timeout fails the test, but Receive still returns nothing, so the caller goes on.
    IoStatus status = ReadFrame(socket_, 5000, 5000, &frame);
    EXPECT_NE(status, IoStatus::kTimeout);
    if (status != IoStatus::kData) return std::nullopt;
    return frame;
  }

 private:
  int socket_;
};

// The size prefix counts the type byte plus the payload: an 8-byte payload gives prefix 9 and 13
// bytes in all.
Bytes Frame(uint8_t type, const Bytes& payload) {
  Bytes frame(4);
  PutFixed32(frame, 0, static_cast<uint32_t>(payload.size() + 1));
  frame.push_back(type);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes U32(uint32_t v) {
  Bytes b(4);
  PutFixed32(b, 0, v);
  return b;
}

// Layout: magic in bytes 0 to 3, the version byte and three zeros in 4 to 7, the class at 8 and
// the interface at 24, each 16 bytes; 40 bytes in all.
Bytes Activation(const CLSID& clsid, const IID& iid, uint32_t magic = kRpcMagic) {
  Bytes payload = U32(magic) + Bytes{kRpcVersion, 0, 0, 0} + Bytes(32);
  PutGuid(payload, 8, clsid);
  PutGuid(payload, 24, iid);
  return payload;
}

// The method index leads the payload, followed by the encoded arguments.
Bytes Call(uint32_t method, const Bytes& arguments) { return Frame(kFrameCall, U32(method) + arguments); }

// The frame type and HRESULT of an answer.
std::pair<uint8_t, HRESULT> Answer(const Bytes& frame) {
  // Frames from Receive begin at the type byte, with the size prefix already taken off.
  WireReader r(frame);
  uint8_t type = r.U8();
  return {type, r.I32()};
}

TEST_F(ComRemoteTest, HostileFramesBeforeActivationEndTheConnection) {
  const Bytes good = Activation(kClsidTestCalc, ITestCalc::kIid);
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<HRESULT> activation;  // the answer before the connection ends, if any
  };
  // Each case uses a fresh connection. Zero size means not even a type byte. The wrong-version
  // case changes byte 4, the version byte. The wrong-magic case uses a value other than kRpcMagic.
  // Only the last two get an activation answer before the close.
  const Case cases[] = {
      {"empty frame", U32(0), {}},
      {"frame over the size limit", U32(kMaxFrameSize + 1) + Bytes{kFrameActivate}, {}},
      {"size far beyond the limit", U32(0xFFFFFFFF), {}},
      {"unknown frame type", Frame(9, good), {}},
      {"call before activation", Call(3, U32(1) + U32(2)), {}},
      {"answer frame from a client", Frame(kFrameActivated, U32(0)), {}},
      {"wrong magic", Frame(kFrameActivate, Activation(kClsidTestCalc, ITestCalc::kIid, 0x50545448)), {}},
      {"wrong version", Frame(kFrameActivate, [&] { Bytes b = good; b[4] = 9; return b; }()), {}},
      {"truncated activation", Frame(kFrameActivate, Bytes(good.begin(), good.end() - 1)), {}},
      {"activation with trailing bytes", Frame(kFrameActivate, good + Bytes{0}), {}},
      {"unknown class",
       Frame(kFrameActivate, Activation(GuidOf("{00000000-0000-0000-0000-000000000001}"), ITestCalc::kIid)),
       REGDB_E_CLASSNOTREG},
      {"interface without marshaler", Frame(kFrameActivate, Activation(kClsidTestCalc, IClassFactory::kIid)),
       E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection raw(kDefaultObjectRpcPort);
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.Send(c.bytes));
    if (c.activation) {
      std::optional<Bytes> answer = raw.Receive();
      ASSERT_TRUE(answer);
      EXPECT_EQ(Answer(*answer), std::make_pair(uint8_t{kFrameActivated}, *c.activation));
    }
    // Whether or not an answer came, the next read must see the server close the connection.
    EXPECT_FALSE(raw.Receive()) << "the connection stays open";
  }
  // After all the hostile connections, a normal client is still served.
  ComPtr<ITestCalc> calc;
  ASSERT_EQ(Remote(&calc), S_OK);
  uint32_t sum = 0;
  EXPECT_EQ(calc->Add(5, 6, &sum), S_OK);
  EXPECT_EQ(sum, 11u);
}

TEST_F(ComRemoteTest, HostileCallsAreRefusedOrEndTheConnection) {
  struct Case {
    const char* what;
    Bytes frame;
    std::optional<HRESULT> fault;  // nothing: the connection ends
  };
  // Index 3 adds two 32-bit numbers (40 and 2 give 42 below), and indexes up to 2 belong to
  // IUnknown. A record flag is a byte before the record, and 2 is outside its range. Declared
  // lengths far above the frame must be refused before anything is allocated.
  const Case cases[] = {
      {"second activation", Frame(kFrameActivate, Activation(kClsidTestCalc, ITestCalc::kIid)), {}},
      {"call without method index", Frame(kFrameCall, {1, 2}), {}},
      {"IUnknown method", Call(2, {}), RPC_S_PROCNUM_OUT_OF_RANGE},
      {"index past the interface", Call(testing::kTestCalcMethods, U32(1) + U32(2)), RPC_S_PROCNUM_OUT_OF_RANGE},
      {"largest index", Call(0xFFFFFFFF, {}), RPC_S_PROCNUM_OUT_OF_RANGE},
      {"missing argument", Call(3, U32(1)), RPC_X_BAD_STUB_DATA},
      {"extra bytes", Call(3, U32(1) + U32(2) + U32(3)), RPC_X_BAD_STUB_DATA},
      {"record flag out of range", Call(4, Bytes{2} + Bytes(TestRequest::kSize)), RPC_X_BAD_STUB_DATA},
      {"truncated record", Call(4, Bytes{1} + Bytes(10)), RPC_X_BAD_STUB_DATA},
      {"BSTR longer than the frame", Call(5, U32(0x7FFFFFFE) + U32(0)), RPC_X_BAD_STUB_DATA},
      {"array longer than the frame", Call(6, Bytes{0x11, 0x20} + U32(0xFFFFFFF0) + Bytes(8)), RPC_X_BAD_STUB_DATA},
      {"unknown variant type", Call(6, Bytes{0x03, 0x40} + U32(5)), RPC_X_BAD_STUB_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection raw(kDefaultObjectRpcPort);
    ASSERT_TRUE(raw.Send(Frame(kFrameActivate, Activation(kClsidTestCalc, ITestCalc::kIid))));
    std::optional<Bytes> activated = raw.Receive();
    ASSERT_TRUE(activated);
    ASSERT_EQ(Answer(*activated), std::make_pair(uint8_t{kFrameActivated}, S_OK));
    ASSERT_TRUE(raw.Send(c.frame));
    std::optional<Bytes> answer = raw.Receive();
    if (!c.fault) {
      EXPECT_FALSE(answer) << "the connection stays open";
      continue;
    }
    ASSERT_TRUE(answer);
    // A fault frame is exactly the type byte followed by the HRESULT, with nothing after it.
    EXPECT_EQ(*answer, Bytes{kFrameFault} + U32(static_cast<uint32_t>(*c.fault)));
    // The same connection goes on serving.
    ASSERT_TRUE(raw.Send(Call(3, U32(40) + U32(2))));
    answer = raw.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Bytes{kFrameReturn} + U32(0) + U32(42));
  }
}

TEST_F(ComRemoteTest, ProxyTrustsNoServer) {
  StopObjectRpcServer();  // a server of the test's own takes the port
  int listener = OpenTcpListener(kLoopback, kDefaultObjectRpcPort, 4);
  ASSERT_NE(listener, kInvalidSocket);
  struct Case {
    const char* what;
    Bytes reply;  // to the call, after any activation is granted
    HRESULT expected;
  };
  // Each reply answers Describe after a granted activation. Broken out-arguments give
  // RPC_X_BAD_STUB_DATA. A fault claiming success gives E_UNEXPECTED. A wrong frame type or an
  // oversized frame breaks the connection.
  const Case cases[] = {
      {"out-record cut short", Frame(kFrameReturn, U32(0) + Bytes{1} + Bytes(10)), RPC_X_BAD_STUB_DATA},
      {"bytes behind the out-arguments", Frame(kFrameReturn, U32(0) + Bytes{1} + Bytes(TestAnswer::kSize) + Bytes{9}),
       RPC_X_BAD_STUB_DATA},
      {"fault that reports success", Frame(kFrameFault, U32(0)), E_UNEXPECTED},
      {"answer of another type", Frame(kFrameActivated, U32(0)), RPC_S_SERVER_UNAVAILABLE},
      {"frame over the size limit", U32(kMaxFrameSize + 1), RPC_S_SERVER_UNAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::thread server([&] {
      uint32_t peer = 0;
      int socket = AcceptConnection(listener, &peer);
      Bytes frame;
      WireWriter granted(kFrameActivated);
      granted.I32(S_OK);
      // Grants the activation, reads the call, sends the scripted reply, then waits for the client
      // to close before closing itself.
      if (ReadFrame(socket, 5000, 5000, &frame) == IoStatus::kData && SendFrame(socket, granted.Frame(), 5000) &&
          ReadFrame(socket, 5000, 5000, &frame) == IoStatus::kData && SendFrame(socket, c.reply, 5000))
        ReadFrame(socket, 5000, 5000, &frame);  // until the client lets go
      CloseSocket(socket);
    });
    ComPtr<ITestCalc> calc;
    ASSERT_EQ(Remote(&calc), S_OK);
    TestRequest request;
    // Non-null beforehand, so the check below proves every failure zeroes the out-record.
    TestAnswer* answer = reinterpret_cast<TestAnswer*>(&request);  // overwritten, not freed
    EXPECT_EQ(calc->Describe(&request, &answer), c.expected);
    EXPECT_EQ(answer, nullptr);
    // Releasing the proxy closes the connection, which ends the fake server's last read so join
    // can return.
    calc.Reset();
    server.join();
  }
  CloseSocket(listener);
}

// A connection beyond a peer's cap or the cap in all is closed at once, while
// other peers are served. A refused peer is reported once, and again only
// after it has held no connection while the server had room.
TEST_F(ComRemoteTest, ConnectionsBeyondTheCapsAreClosedAtOnceAndReportedOnce) {
  std::mutex mu;
  std::vector<std::pair<uint32_t, ObjectRpcLimit>> reported;
  // At most 4 connections in all and 2 per peer address. The refusal callback runs off the test
  // thread, so the list it fills is guarded by mu.
  ObjectRpcServer server({.max_connections = 4,
                          .max_connections_per_peer = 2,
                          .on_refused = [&](uint32_t peer, ObjectRpcLimit limit) {
                            std::lock_guard lock(mu);
                            reported.emplace_back(peer, limit);
                          }});
  ASSERT_EQ(server.Start(kLoopback, 0), S_OK);
  // Remote reads the port from the registry, so this points it at this server rather than the
  // default one.
  SetObjectPort(server.port());
  auto reports = [&] {
    std::lock_guard lock(mu);
    return reported;
  };
  const uint32_t a = kLoopback, b = InetAddr("127.0.0.2"), c = InetAddr("127.0.0.3");
  auto connect = [&](uint32_t from) {
    auto connection = std::make_unique<RawConnection>(server.port(), from);
    EXPECT_TRUE(connection->connected());
    return connection;
  };
  auto served = [&](RawConnection& connection) {
    if (!connection.Send(Frame(kFrameActivate, Activation(kClsidTestCalc, ITestCalc::kIid)))) return false;
    std::optional<Bytes> answer = connection.Receive();
    return answer && Answer(*answer) == std::make_pair(uint8_t{kFrameActivated}, S_OK);
  };
  // A connection refused by a cap is closed without any frame.
  auto refused = [&](uint32_t from) { return !connect(from)->Receive(); };

  auto a1 = connect(a), a2 = connect(a);
  ASSERT_TRUE(served(*a1));
  ASSERT_TRUE(served(*a2));
  ComPtr<ITestCalc> calc;
  // Remote connects from the loopback address, which is peer a, so it is a's third connection and
  // is refused.
  EXPECT_EQ(Remote(&calc), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_TRUE(refused(a));
  auto b1 = connect(b), b2 = connect(b);
  EXPECT_TRUE(served(*b1)) << "another peer is served";
  EXPECT_TRUE(served(*b2));
  EXPECT_TRUE(refused(c));
  // c is refused twice because 4 connections are open, yet is reported only once.
  EXPECT_TRUE(refused(c));
  using Reports = std::vector<std::pair<uint32_t, ObjectRpcLimit>>;
  // Exactly two reports: a's two refusals count as one, and so do c's.
  EXPECT_EQ(reports(), (Reports{{a, ObjectRpcLimit::kConnectionsPerPeer}, {c, ObjectRpcLimit::kConnectionsInAll}}));

  // Room again: the waiting peer gets in; the peer at its cap stays refused,
  // unreported.
  b1.reset();
  // Polled until the server has counted b1's close, so a slot is really free before c tries again.
  ASSERT_TRUE(WaitFor([&] { return server.connections() == 3; }, std::chrono::seconds(5)));
  auto c1 = connect(c);
  EXPECT_TRUE(served(*c1));
  // a is still at its cap and has held connections all along, so this refusal is not reported
  // again.
  EXPECT_TRUE(refused(a));
  EXPECT_EQ(reports().size(), 2u);

  // The peer lets go of everything and comes back; beyond a cap again, it
  // is reported again.
  a1.reset();
  a2.reset();
  // a now holds no connection while the server has room, so its next refusal is reported anew.
  ASSERT_TRUE(WaitFor([&] { return server.connections() == 2; }, std::chrono::seconds(5)));
  auto a3 = connect(a), a4 = connect(a);
  EXPECT_TRUE(served(*a3));
  EXPECT_TRUE(served(*a4));
  // Both caps are reached here (a has 2, and 4 are open in all); the report names the cap in all.
  EXPECT_TRUE(refused(a));
  EXPECT_EQ(reports().size(), 3u);
  EXPECT_EQ(reports().back(), std::make_pair(a, ObjectRpcLimit::kConnectionsInAll));
}

TEST_F(ComRemoteTest, EveryWaitOfTheServerIsBounded) {
  ObjectRpcLimits limits;
  limits.max_connections = 4;
  // Both waits are set to 300 ms, well below the 5 s that Receive allows, so a server that never
  // times out would fail the test.
  limits.idle_timeout_ms = limits.frame_timeout_ms = 300;
  ObjectRpcServer server(limits);
  ASSERT_EQ(server.Start(kLoopback, 0), S_OK);
  SetObjectPort(server.port());

  RawConnection silent(server.port());
  EXPECT_FALSE(silent.Receive()) << "a connection that never activates stays open";
  RawConnection partial(server.port());
  // The prefix announces 100 bytes but only 10 follow; the frame timeout must end the connection.
  ASSERT_TRUE(partial.Send(U32(100) + Bytes(10)));
  EXPECT_FALSE(partial.Receive()) << "a frame that never ends holds the connection";

  ComPtr<ITestCalc> idle;
  ASSERT_EQ(Remote(&idle), S_OK);
  EXPECT_EQ(CTestCalc::Live(), 1);
  // Even an activated connection is closed once idle, and its object is released with it.
  EXPECT_TRUE(WaitFor([] { return CTestCalc::Live() == 0; }, std::chrono::seconds(5)))
      << "an idle connection keeps its object";
  uint32_t sum = 0;
  EXPECT_EQ(idle->Add(1, 1, &sum), RPC_S_SERVER_UNAVAILABLE);
}

}  // namespace
}  // namespace platform
