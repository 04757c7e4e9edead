// Test support: ITestCalc, a small interface with one method for each kind
// of argument the layer carries, its records, proxy and stub, and CTestCalc,
// the class that implements it. Used by the tests, by the test library that
// serves the class in process, and by the fuzz target.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/com/bstr.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/fixed_record.h"

namespace platform::testing {

// 40 bytes: id at 0, name (24) at 4, flags (u16) at 28, a at 32, b at 36.
class TestRequest : public FixedRecord<40> {
 public:
  uint32_t id() const { return U32(0); }
  std::string name() const { return Text(4, 24); }
  uint16_t flags() const { return U16(28); }
  uint32_t a() const { return U32(32); }
  uint32_t b() const { return U32(36); }
  void set_id(uint32_t v) { SetU32(0, v); }
  void set_name(std::string_view v) { SetText(4, 24, v); }
  void set_flags(uint16_t v) { SetU16(28, v); }
  void set_a(uint32_t v) { SetU32(32, v); }
  void set_b(uint32_t v) { SetU32(36, v); }
};

// 48 bytes: id at 0, greeting (36) at 4, sum at 40, flags (u16) at 44.
class TestAnswer : public FixedRecord<48> {
 public:
  uint32_t id() const { return U32(0); }
  std::string greeting() const { return Text(4, 36); }
  uint32_t sum() const { return U32(40); }
  uint16_t flags() const { return U16(44); }
  void set_id(uint32_t v) { SetU32(0, v); }
  void set_greeting(std::string_view v) { SetText(4, 36, v); }
  void set_sum(uint32_t v) { SetU32(40, v); }
  void set_flags(uint16_t v) { SetU16(44, v); }
};

class ITestCalc : public IUnknown {
 public:
  static constexpr IID kIid = GuidOf("{6A1C52E0-3F47-4B8E-9E21-7D04C1B5A903}");

  // 3: *sum = a + b, modulo 2^32.
  virtual HRESULT Add(uint32_t a, uint32_t b, uint32_t* sum) = 0;
  // 4: a new answer (task allocator) to the request: same id, "Hello, "
  // and the name, a + b, the flags complemented. E_POINTER and no answer
  // for a null request.
  virtual HRESULT Describe(const TestRequest* request, TestAnswer** answer) = 0;
  // 5: the text reversed; S_FALSE and null for null.
  virtual HRESULT Reverse(BSTR text, BSTR* reversed) = 0;
  // 6: a byte array of the bytes of in, complemented and in reverse order;
  // VT_EMPTY for VT_EMPTY; DISP_E_BADVARTYPE for anything else.
  virtual HRESULT Mirror(VARIANT* in, VARIANT* out) = 0;
  // 7: sets *code to 2000 + reason and fails with E_FAIL.
  virtual HRESULT Refuse(int32_t reason, uint32_t* code) = 0;
  // 8: fills the caller's answer: byte i is seed + i.
  virtual HRESULT Fill(int32_t seed, TestAnswer* answer) = 0;
  // 9: waits until `parties` calls are inside Meet at once (S_OK), or
  // gives up after two seconds (S_FALSE).
  virtual HRESULT Meet(uint32_t parties) = 0;

 protected:
  ~ITestCalc() = default;
};

constexpr uint32_t kTestCalcMethods = 10;
constexpr CLSID kClsidTestCalc = GuidOf("{6A1C52E1-3F47-4B8E-9E21-7D04C1B5A903}");

class CTestCalc : public ComObject<ITestCalc> {
 public:
  CTestCalc() { ++m_Live; }
  ~CTestCalc() override { --m_Live; }
  // Objects of the class alive in this module.
  static int Live() { return m_Live; }
  // Calls waiting inside Meet for their partners.
  static uint32_t Waiting();

  HRESULT Add(uint32_t a, uint32_t b, uint32_t* sum) override;
  HRESULT Describe(const TestRequest* request, TestAnswer** answer) override;
  HRESULT Reverse(BSTR text, BSTR* reversed) override;
  HRESULT Mirror(VARIANT* in, VARIANT* out) override;
  HRESULT Refuse(int32_t reason, uint32_t* code) override;
  HRESULT Fill(int32_t seed, TestAnswer* answer) override;
  HRESULT Meet(uint32_t parties) override;

 private:
  static inline std::atomic<int> m_Live{0};
  static inline std::mutex m_MeetMutex;
  static inline std::condition_variable m_Met;
  static inline uint32_t m_Waiting = 0;
  static inline uint64_t m_Meetings = 0;
};

inline ClassFactory<CTestCalc> g_test_calc_factory;

// Registers ITestCalc's proxy and stub in this process.
void RegisterTestCalcMarshaler();

}  // namespace platform::testing
