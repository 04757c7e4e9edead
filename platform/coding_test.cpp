#include "platform/coding.h"

#include <gtest/gtest.h>

#include <array>

namespace platform {
namespace {

// A text field: cut to leave its terminator, zero-filled behind shorter text
// whatever it held before, and read no further than its width when a file
// or a peer left it without a terminator.
TEST(Coding, TextFieldsKeepToTheirWidth) {
  std::array<uint8_t, 10> buf;
  buf.fill(0xEE);
  PutTextField(buf, 1, 6, "abcdefgh");
  EXPECT_EQ(GetTextField(buf, 1, 6), "abcde");
  EXPECT_EQ(buf[6], 0);
  EXPECT_EQ(buf[7], 0xEE) << "nothing written beyond the field";
  PutTextField(buf, 1, 6, "xy");
  const std::array<uint8_t, 6> field{buf[1], buf[2], buf[3], buf[4], buf[5], buf[6]};
  EXPECT_EQ(field, (std::array<uint8_t, 6>{'x', 'y', 0, 0, 0, 0}));
  buf.fill('q');
  EXPECT_EQ(GetTextField(buf, 2, 4), "qqqq");
  EXPECT_EQ(GetTextField(buf, 2, 0), "");
}

}  // namespace
}  // namespace platform
