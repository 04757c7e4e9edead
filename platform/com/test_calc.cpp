/*
 * Carries ITestCalc across the marshaling layer and implements it for the tests. TestCalcProxy
 * turns each method into a numbered call and writes its arguments in order. DispatchTestCalc, on
 * the serving side, reads them back in the same order and invokes the matching method of a
 * CTestCalc. RegisterTestCalcMarshaler pairs the two under kTestCalcMethods. A proxy method's
 * number, the stub's case label and the order of In and Out steps must agree on both sides, and
 * Meet shares static counters under one mutex across every object of the class.
 */
#include "platform/com/test_calc.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

#include "platform/com/marshal.h"
#include "platform/com/task_memory.h"

namespace platform::testing {
namespace {

// Method numbers start at 3, after IUnknown's three methods, and follow the declaration order of
// ITestCalc; each must match a case of DispatchTestCalc.
class TestCalcProxy : public Proxy<ITestCalc> {
 public:
  using Proxy::Proxy;

  HRESULT Add(uint32_t a, uint32_t b, uint32_t* sum) override {
    return Call(3).InU32(a).InU32(b).OutU32(sum).Invoke();
  }
  HRESULT Describe(const TestRequest* request, TestAnswer** answer) override {
    // OutRecordAlloc, not OutRecord: here the callee allocates the answer, while Fill (method 8)
    // writes into one the caller provides.
    return Call(4).InRecord(request).OutRecordAlloc(answer).Invoke();
  }
  HRESULT Reverse(BSTR text, BSTR* reversed) override { return Call(5).InBstr(text).OutBstr(reversed).Invoke(); }
  HRESULT Mirror(VARIANT* in, VARIANT* out) override { return Call(6).InVariant(in).OutVariant(out).Invoke(); }
  HRESULT Refuse(int32_t reason, uint32_t* code) override { return Call(7).InI32(reason).OutU32(code).Invoke(); }
  HRESULT Fill(int32_t seed, TestAnswer* answer) override { return Call(8).InI32(seed).OutRecord(answer).Invoke(); }
  // Meet has no out-parameter, so only its result travels back.
  HRESULT Meet(uint32_t parties) override { return Call(9).InU32(parties).Invoke(); }
};

// Reads the arguments in exactly the order the proxy wrote them, then lets call.Invoke run the
// method; any number without a case, including those below 3, gives RPC_S_PROCNUM_OUT_OF_RANGE.
HRESULT DispatchTestCalc(ITestCalc* calc, uint32_t method, StubCall& call) {
  switch (method) {
    case 3: {
      uint32_t a = call.InU32();
      uint32_t b = call.InU32();
      uint32_t* sum = call.OutU32();
      return call.Invoke([&] { return calc->Add(a, b, sum); });
    }
    case 4: {
      const TestRequest* request = call.InRecord<TestRequest>();
      TestAnswer** answer = call.OutRecordAlloc<TestAnswer>();
      return call.Invoke([&] { return calc->Describe(request, answer); });
    }
    case 5: {
      BSTR text = call.InBstr();
      BSTR* reversed = call.OutBstr();
      return call.Invoke([&] { return calc->Reverse(text, reversed); });
    }
    case 6: {
      VARIANT* in = call.InVariant();
      VARIANT* out = call.OutVariant();
      return call.Invoke([&] { return calc->Mirror(in, out); });
    }
    case 7: {
      int32_t reason = call.InI32();
      uint32_t* code = call.OutU32();
      return call.Invoke([&] { return calc->Refuse(reason, code); });
    }
    case 8: {
      int32_t seed = call.InI32();
      TestAnswer* answer = call.OutRecord<TestAnswer>();
      return call.Invoke([&] { return calc->Fill(seed, answer); });
    }
    case 9: {
      uint32_t parties = call.InU32();
      return call.Invoke([&] { return calc->Meet(parties); });
    }
    default: return RPC_S_PROCNUM_OUT_OF_RANGE;
  }
}

}  // namespace

HRESULT CTestCalc::Add(uint32_t a, uint32_t b, uint32_t* sum) {
  *sum = a + b;
  return S_OK;
}

// The caller frees the answer with CoTaskMemFree, so the record is built by placement new in a
// task-allocator block; *answer is nulled first so a failure leaves no answer behind.
HRESULT CTestCalc::Describe(const TestRequest* request, TestAnswer** answer) {
  *answer = nullptr;
  if (!request) return E_POINTER;
  void* block = CoTaskMemAlloc(sizeof(TestAnswer));
  if (!block) return E_OUTOFMEMORY;
  TestAnswer* result = new (block) TestAnswer();
  result->set_id(request->id());
  result->set_greeting("Hello, " + request->name());
  // a + b is unsigned, so it wraps modulo 2^32.
  result->set_sum(request->a() + request->b());
  // flags is promoted to int before ~, and the cast keeps the low 16 bits: 0x00F0 becomes 0xFF0F.
  result->set_flags(static_cast<uint16_t>(~request->flags()));
  *answer = result;
  return S_OK;
}

HRESULT CTestCalc::Reverse(BSTR text, BSTR* reversed) {
  *reversed = nullptr;
  if (!text) return S_FALSE;
  // Copying SysStringLen units keeps embedded nulls; the 16-bit units are then reversed one by
  // one.
  std::u16string chars(text, SysStringLen(text));
  std::reverse(chars.begin(), chars.end());
  *reversed = SysAllocStringLen(chars.data(), static_cast<uint32_t>(chars.size()));
  return *reversed ? S_OK : E_OUTOFMEMORY;
}

HRESULT CTestCalc::Mirror(VARIANT* in, VARIANT* out) {
  // out is made VT_EMPTY before anything else, so it holds nothing to free on any return.
  VariantInit(out);
  if (in->vt == VT_EMPTY) return S_OK;
  std::vector<uint8_t> bytes;
  // Any type but a byte array fails here with DISP_E_BADVARTYPE from ReadByteArrayVariant.
  if (HRESULT hr = ReadByteArrayVariant(*in, &bytes); FAILED(hr)) return hr;
  std::reverse(bytes.begin(), bytes.end());
  // Example: {0x01, 0x02} is reversed to {0x02, 0x01}, then complemented to {0xFD, 0xFE}.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
  return MakeByteArrayVariant(bytes, out);
}

HRESULT CTestCalc::Refuse(int32_t reason, uint32_t* code) {
  *code = 2000 + static_cast<uint32_t>(reason);
  return E_FAIL;
}

HRESULT CTestCalc::Fill(int32_t seed, TestAnswer* answer) {
  for (size_t i = 0; i < TestAnswer::kSize; ++i)
    answer->bytes()[i] = static_cast<uint8_t>(seed + static_cast<int32_t>(i));
  return S_OK;
}

// A barrier with a generation count. Each caller notes m_Meetings, and the one that brings
// m_Waiting up to parties resets it, starts the next generation and wakes the rest. With parties
// 3, the first two calls wait at counts 1 and 2, and the third sees 3, sets the count back to 0
// and increments m_Meetings. A parties of 0 or 1 returns S_OK at once.
HRESULT CTestCalc::Meet(uint32_t parties) {
  std::unique_lock lock(m_MeetMutex);
  const uint64_t meeting = m_Meetings;
  if (++m_Waiting >= parties) {
    m_Waiting = 0;
    ++m_Meetings;
    m_Met.notify_all();
    return S_OK;
  }
  // The predicate compares with the generation noted on entry, so the next meeting's reset of
  // m_Waiting cannot strand this waiter, and a meeting completed just as the wait times out still
  // counts.
  if (m_Met.wait_for(lock, std::chrono::seconds(2), [&] { return m_Meetings != meeting; })) return S_OK;
  // A caller that gave up leaves the count, so it cannot complete a later meeting it is no longer
  // in.
  --m_Waiting;
  return S_FALSE;
}

uint32_t CTestCalc::Waiting() {
  // m_Waiting is a plain integer shared with Meet, so it is read under the same mutex.
  std::lock_guard lock(m_MeetMutex);
  return m_Waiting;
}

void RegisterTestCalcMarshaler() {
  // Binds the proxy class and the stub dispatcher for ITestCalc, with kTestCalcMethods as the size
  // of its method table.
  RegisterInterfaceMarshaler(MarshalerOf<ITestCalc, TestCalcProxy, DispatchTestCalc>(kTestCalcMethods));
}

}  // namespace platform::testing
