// GUIDs, BSTRs, byte-array variants and the reference counting of objects.
#include <gtest/gtest.h>

#include <type_traits>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/com/module.h"
#include "platform/com/test_calc.h"
#include "platform/com/variant.h"

namespace platform {
namespace {

using testing::CTestCalc;
using testing::ITestCalc;

TEST(ComTypesTest, GuidTextAndBinaryForms) {
  constexpr Guid kGuid = GuidOf("{00112233-4455-6677-8899-aabbccddeeff}");
  EXPECT_EQ(FormatGuid(kGuid), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  EXPECT_EQ(ParseGuid(FormatGuid(kGuid)), kGuid);
  // The first three groups are little-endian numbers, the last eight bytes as written.
  uint8_t bytes[kGuidBinarySize];
  PutGuid(bytes, 0, kGuid);
  const uint8_t expected[] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                              0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), std::begin(expected)));
  EXPECT_EQ(GetGuid(bytes, 0), kGuid);

  for (const char* bad : {"00112233-4455-6677-8899-AABBCCDDEEFF", "{00112233-4455-6677-8899-AABBCCDDEEF}",
                          "{00112233-4455-6677-8899-AABBCCDDEEFFF}", "{00112233-4455-6677-88990AABBCCDDEEFF}",
                          "{0011223G-4455-6677-8899-AABBCCDDEEFF}", "(00112233-4455-6677-8899-AABBCCDDEEFF)", ""})
    EXPECT_FALSE(ParseGuid(bad)) << bad;
}

TEST(ComTypesTest, BstrIsCountedAndNullReadsEmpty) {
  const OLECHAR text[] = {u'a', 0, u'b'};
  BSTR counted = SysAllocStringLen(text, 3);
  ASSERT_NE(counted, nullptr);
  EXPECT_EQ(SysStringLen(counted), 3u);
  EXPECT_EQ(std::u16string(counted, 3), std::u16string(text, 3));
  EXPECT_EQ(counted[3], 0);  // terminated behind the count
  SysFreeString(counted);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(BstrToAnsi(nullptr), "");
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);  // an allocated empty string is not null
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);

  BSTR ansi = AnsiToBstr("\xC9t\xE9 \x80");  // "Été €" in Windows-1252
  EXPECT_EQ(std::u16string(ansi, SysStringLen(ansi)), u"\u00C9t\u00E9 \u20AC");
  EXPECT_EQ(BstrToAnsi(ansi), "\xC9t\xE9 \x80");
  SysFreeString(ansi);
}

TEST(ComTypesTest, ByteArrayVariant) {
  const std::vector<uint8_t> bytes = {0, 1, 0xFE, 0xFF, 7};
  VARIANT v;
  ASSERT_EQ(MakeByteArrayVariant(bytes, &v), S_OK);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(SafeArrayGetDim(v.parray), 1u);
  int32_t lower = -1, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(v.parray, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(v.parray, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 4);
  EXPECT_EQ(SafeArrayGetLBound(v.parray, 2, &lower), DISP_E_BADINDEX);
  std::vector<uint8_t> read;
  EXPECT_EQ(ReadByteArrayVariant(v, &read), S_OK);
  EXPECT_EQ(read, bytes);

  // An array whose data is being accessed cannot be freed.
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
  EXPECT_EQ(static_cast<uint8_t*>(data)[2], 0xFE);
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(v.parray), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(ReadByteArrayVariant(v, &read), DISP_E_BADVARTYPE);

  ASSERT_EQ(MakeByteArrayVariant({}, &v), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(v.parray, 1, &upper), S_OK);
  EXPECT_EQ(upper, -1);
  EXPECT_EQ(VariantClear(&v), S_OK);

  SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, two), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 2), nullptr);

  v.vt = VT_BSTR;
  v.bstrVal = AnsiToBstr("freed by VariantClear");
  EXPECT_EQ(VariantClear(&v), S_OK);
  v.vt = 0x4003;  // VT_BYREF | VT_I4: not one the layer knows
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
}

// A moved owner gives up what it held, so each BSTR and array is freed once
// (the sanitizer build reports a second free or a leak).
TEST(ComTypesTest, OwnersFreeWhatTheyHoldOnce) {
  static_assert(!std::is_copy_constructible_v<Bstr> && !std::is_copy_assignable_v<Bstr>);
  static_assert(!std::is_copy_constructible_v<Variant> && !std::is_copy_assignable_v<Variant>);

  Bstr first("one");
  const BSTR held = first.get();
  Bstr second(std::move(first));
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_EQ(second.get(), held);
  Bstr third("three");
  third = std::move(second);
  EXPECT_EQ(third.ansi(), "one");
  *third.Receive() = AnsiToBstr("two");  // "one" freed first
  EXPECT_EQ(third.ansi(), "two");
  EXPECT_EQ(Bstr().ansi(), "");

  const std::vector<uint8_t> bytes = {1, 2, 3};
  Variant array(bytes);
  Variant moved(std::move(array));
  EXPECT_EQ(array.value().vt, VT_EMPTY);
  EXPECT_EQ(moved.bytes(), bytes);
  Variant other(std::vector<uint8_t>{9});
  other = std::move(moved);
  EXPECT_EQ(other.bytes(), bytes);
  ASSERT_EQ(MakeByteArrayVariant(bytes, other.Receive()), S_OK);  // the array held before freed
  VARIANT handed = other.Detach();
  EXPECT_EQ(other.value().vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&handed), S_OK);  // the one clear of that array
  EXPECT_EQ(Variant(std::vector<uint8_t>{}).value().vt, VT_EMPTY);  // no list, no array
  Variant text;
  text.get()->vt = VT_BSTR;
  text.get()->bstrVal = AnsiToBstr("any type is cleared");
  EXPECT_TRUE(text.bytes().empty());
}

TEST(ComTypesTest, ObjectCountsReferencesAndAnswersItsInterfaces) {
  ASSERT_EQ(ModuleCanUnloadNow(), S_OK);
  ComPtr<ITestCalc> calc;
  ASSERT_EQ(testing::g_test_calc_factory.CreateInstance(nullptr, ITestCalc::kIid, calc.Out()), S_OK);
  EXPECT_EQ(CTestCalc::Live(), 1);
  EXPECT_EQ(ModuleCanUnloadNow(), S_FALSE);

  // The identity: every IUnknown of an object is the same pointer.
  ComPtr<IUnknown> a, b;
  EXPECT_EQ(calc.As(&a), S_OK);
  EXPECT_EQ(a->QueryInterface(IUnknown::kIid, b.Out()), S_OK);
  EXPECT_EQ(a.Get(), b.Get());
  ComPtr<IClassFactory> not_one;
  EXPECT_EQ(calc.As(&not_one), E_NOINTERFACE);
  EXPECT_EQ(not_one.Get(), nullptr);
  EXPECT_EQ(calc->QueryInterface(ITestCalc::kIid, nullptr), E_POINTER);

  a.Reset();
  b.Reset();
  ComPtr<ITestCalc> copy = calc;
  calc.Reset();
  EXPECT_EQ(CTestCalc::Live(), 1);
  copy.Reset();
  EXPECT_EQ(CTestCalc::Live(), 0);
  EXPECT_EQ(ModuleCanUnloadNow(), S_OK);

  // A class-factory lock keeps the module too; the class cannot be aggregated.
  EXPECT_EQ(testing::g_test_calc_factory.LockServer(1), S_OK);
  EXPECT_EQ(ModuleCanUnloadNow(), S_FALSE);
  EXPECT_EQ(testing::g_test_calc_factory.LockServer(0), S_OK);
  EXPECT_EQ(ModuleCanUnloadNow(), S_OK);
  void* out = &out;
  EXPECT_EQ(testing::g_test_calc_factory.CreateInstance(&testing::g_test_calc_factory, ITestCalc::kIid, &out),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace platform
