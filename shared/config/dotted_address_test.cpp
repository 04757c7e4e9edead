#include "shared/config/dotted_address.h"

#include <gtest/gtest.h>

namespace {

TEST(DottedAddress, FourNumbersFromTheStart) {
  using Parts = std::array<int, 4>;
  const struct {
    const char* text;
    std::optional<Parts> parts;
  } cases[] = {
      {"10.1.2.3", Parts{10, 1, 2, 3}},
      {"999.0.0.0", Parts{999, 0, 0, 0}},      // the range is the caller's rule
      {"1.2.3.4567", Parts{1, 2, 3, 456}},     // the rest of the fourth is not read
      {"1.2.3.4.5", Parts{1, 2, 3, 4}},
      {"1.2.3", std::nullopt},
      {"1..2.3", std::nullopt},
      {"1234.1.1.1", std::nullopt},
      {"1.2.3.x", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadDottedNumbers(c.text), c.parts) << c.text;
}

}  // namespace
