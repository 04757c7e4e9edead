// The layout of arguments in frames: each variant type the layer carries, in
// its bytes, and back.
#include "platform/com/arg_codec.h"

#include <gtest/gtest.h>

#include <functional>

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ComWireTest, VariantsCrossInTheirLayoutAndBack) {
  struct Case {
    const char* what;
    std::function<void(VARIANT*)> make;
    Bytes layout;
  };
  // vt and numbers are little-endian: VT_ARRAY | VT_UI1 is 0x2011, written 0x11 0x20; -2 is FE FF
  // FF FF; "a\x80" gives count 2, then 'a' and the euro sign 0x20AC.
  const Case cases[] = {
      {"empty", [](VARIANT*) {}, {0, 0}},
      {"null", [](VARIANT* v) { v->vt = VT_NULL; }, {1, 0}},
      {"long", [](VARIANT* v) { v->vt = VT_I4; v->lVal = -2; }, {3, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"text", [](VARIANT* v) { v->vt = VT_BSTR; v->bstrVal = AnsiToBstr("a\x80"); },
       {8, 0, 2, 0, 0, 0, 'a', 0, 0xAC, 0x20}},
      {"null text", [](VARIANT* v) { v->vt = VT_BSTR; v->bstrVal = nullptr; }, {8, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"byte array", [](VARIANT* v) { MakeByteArrayVariant(Bytes{1, 2}, v); }, {0x11, 0x20, 2, 0, 0, 0, 1, 2}},
      {"byte array without array", [](VARIANT* v) { v->vt = VT_ARRAY | VT_UI1; v->parray = nullptr; },
       {0x11, 0x20, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  // Each case is encoded, compared with its layout, decoded, and encoded again, so the reader and
  // the writer have to agree byte for byte.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VARIANT v;
    VariantInit(&v);
    c.make(&v);
    WireWriter w(kFrameCall);
    ASSERT_EQ(PutVariant(w, v), S_OK);
    std::span<const uint8_t> frame = w.Frame();
    const Bytes written(frame.begin() + 5, frame.end());  // behind size and type
    EXPECT_EQ(written, c.layout);

    WireReader r(written);
    VARIANT back;
    ASSERT_TRUE(GetVariant(r, &back));
    // done() shows the decoder consumed exactly the bytes the writer produced, no more and no
    // fewer.
    EXPECT_TRUE(r.done());
    WireWriter again(kFrameCall);
    ASSERT_EQ(PutVariant(again, back), S_OK);
    std::span<const uint8_t> again_frame = again.Frame();
    EXPECT_EQ(Bytes(again_frame.begin() + 5, again_frame.end()), c.layout);
    EXPECT_EQ(VariantClear(&v), S_OK);
    // back needs its own clear because GetVariant allocated a new BSTR or array for it.
    EXPECT_EQ(VariantClear(&back), S_OK);
  }

  VARIANT by_reference;
  VariantInit(&by_reference);
  // 0x4003 is not a type the codec carries, so PutVariant refuses it.
  by_reference.vt = 0x4003;
  WireWriter w(kFrameCall);
  EXPECT_EQ(PutVariant(w, by_reference), DISP_E_BADVARTYPE);
}

}  // namespace
}  // namespace platform
