/*
 * Checks StreamBytes against a plain vector under random edits, checks that copies keep their
 * bytes while the original changes, and checks that a copy can be read on another thread during
 * writes. Contents reads a whole StreamBytes out through CopyTo so it can be compared.
 */
#include "platform/storage/stream_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace platform {
namespace {

std::vector<uint8_t> Contents(const StreamBytes& bytes) {
  std::vector<uint8_t> out(bytes.size());
  bytes.CopyTo(out.data());
  return out;
}

// Random writes, cuts and growths, checked against a plain vector, with
// copies taken along the way that must keep what they had.
TEST(StreamBytesTest, BehavesAsAVectorAndCopiesKeepTheirBytes) {
  // A fixed seed makes a failing sequence repeat.
  std::mt19937 random(7);
  StreamBytes bytes;
  std::vector<uint8_t> model;
  std::vector<std::pair<StreamBytes, std::vector<uint8_t>>> copies;
  // Positions reach five pieces and part of a sixth, so writes and cuts cross piece boundaries and
  // leave the last piece partial.
  constexpr uint64_t kLimit = 5 * StreamBytes::kPieceSize + 123;
  for (int step = 0; step < 2000; ++step) {
    const uint64_t at = random() % kLimit;
    switch (random() % 4) {
      case 0:
      case 1: {
        std::vector<uint8_t> data(random() % (2 * StreamBytes::kPieceSize));
        for (uint8_t& b : data) b = static_cast<uint8_t>(random());
        bytes.Write(at, data.data(), data.size());
        // The model grows only for a nonempty write, matching StreamBytes::Write, which returns
        // early on zero bytes.
        if (!data.empty()) {
          if (at + data.size() > model.size()) model.resize(at + data.size());
          std::copy(data.begin(), data.end(), model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        break;
      }
      case 2:
        bytes.Resize(at);
        model.resize(at);
        break;
      case 3:
        // Each copy is stored with the model as it stands at that moment; at most 8 are kept.
        if (copies.size() < 8) copies.emplace_back(bytes, model);
        break;
    }
    ASSERT_EQ(bytes.size(), model.size());
    if (step % 50 == 0) {
      ASSERT_EQ(Contents(bytes), model) << "step " << step;
      for (const auto& [copy, expected] : copies) ASSERT_EQ(Contents(copy), expected) << "step " << step;
    }
  }
  const uint64_t middle = model.size() / 2;
  std::vector<uint8_t> part(model.size() - middle);
  bytes.Read(middle, part.data(), part.size());
  EXPECT_TRUE(std::equal(part.begin(), part.end(), model.begin() + static_cast<std::ptrdiff_t>(middle)));
  // A StreamBytes built afresh shares no pieces, so this compares bytes. Flipping the last byte
  // then tests the partial last piece.
  EXPECT_TRUE(bytes == StreamBytes(model));
  if (!model.empty()) {
    model.back() ^= 1;
    EXPECT_FALSE(bytes == StreamBytes(model));
  }
}

// A copy read on another thread while the original is written, as a commit
// image is made while the database goes on changing.
TEST(StreamBytesTest, ACopyIsReadWhileTheOriginalChanges) {
  StreamBytes live(std::vector<uint8_t>(8 * StreamBytes::kPieceSize, 'a'));
  for (int round = 0; round < 20; ++round) {
    StreamBytes copy = live;
    const std::vector<uint8_t> expected = Contents(copy);
    std::thread reader([&] { EXPECT_EQ(Contents(copy), expected); });
    // Writing every 1000 bytes touches all 8 pieces, so each one is copied away from the snapshot
    // while the reader runs.
    for (uint64_t at = 0; at < live.size(); at += 1000) live.Write(at, "zz", 2);
    reader.join();
    EXPECT_EQ(Contents(copy), expected);
  }
}

}  // namespace
}  // namespace platform
