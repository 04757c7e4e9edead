/*
 * Read and Write split a range at piece boundaries. Every change goes through Writable, which
 * copies a piece shared with another StreamBytes before touching it, so copies keep their bytes.
 * Only Resize adds or drops pieces, and it keeps the bytes past size() in the last piece at zero.
 */
#include "platform/storage/stream_bytes.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Rounds up: 4097 bytes take 2 pieces, and 0 bytes take none.
size_t PiecesFor(uint64_t size) { return static_cast<size_t>((size + StreamBytes::kPieceSize - 1) / StreamBytes::kPieceSize); }

}  // namespace

StreamBytes::StreamBytes(std::span<const uint8_t> bytes) { Write(0, bytes.data(), bytes.size()); }

void StreamBytes::Read(uint64_t at, void* out, size_t n) const {
  auto* to = static_cast<uint8_t*>(out);
  while (n > 0) {
    const size_t index = static_cast<size_t>(at / kPieceSize), offset = static_cast<size_t>(at % kPieceSize);
    // For example, at 4000 with n 200 reads 96 bytes of piece 0 from offset 4000, then 104 bytes
    // of piece 1 from offset 0.
    const size_t part = std::min(n, kPieceSize - offset);
    std::memcpy(to, pieces_[index].get()->bytes + offset, part);
    to += part;
    at += part;
    n -= part;
  }
}

uint8_t* StreamBytes::Writable(size_t index) {
  PieceRef& ref = pieces_[index];
  if (!ref.unique()) {
    PieceRef copy(new Piece);
    std::memcpy(copy.get()->bytes, ref.get()->bytes, kPieceSize);
    // The assignment gives up this stream's share of the old piece.
    ref = std::move(copy);
  }
  return ref.get()->bytes;
}

void StreamBytes::Write(uint64_t at, const void* in, size_t n) {
  // An empty write returns before Resize, so it never grows the stream.
  if (n == 0) return;
  if (at + n > size_) Resize(at + n);
  const auto* from = static_cast<const uint8_t*>(in);
  while (n > 0) {
    const size_t index = static_cast<size_t>(at / kPieceSize), offset = static_cast<size_t>(at % kPieceSize);
    const size_t part = std::min(n, kPieceSize - offset);
    std::memcpy(Writable(index) + offset, from, part);
    from += part;
    at += part;
    n -= part;
  }
}

void StreamBytes::Resize(uint64_t size) {
  // Bytes past the end of the last piece are kept zero, so that growing
  // again shows zeros.
  if (size < size_ && size % kPieceSize != 0) {
    const size_t offset = static_cast<size_t>(size % kPieceSize);
    // This goes through Writable so that a copy sharing the piece keeps its tail. Cutting 10000
    // bytes to 5000 zeroes offsets 904 to 4095 of piece 1, and piece 2 is then dropped.
    std::memset(Writable(static_cast<size_t>(size / kPieceSize)) + offset, 0, kPieceSize - offset);
  }
  const size_t count = PiecesFor(size);
  if (count < pieces_.size()) pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(count), pieces_.end());
  pieces_.reserve(count);
  while (pieces_.size() < count) pieces_.emplace_back(new Piece);
  size_ = size;
}

bool operator==(const StreamBytes& a, const StreamBytes& b) {
  if (a.size_ != b.size_) return false;
  for (size_t i = 0; i < a.pieces_.size(); ++i) {
    const size_t n = std::min<uint64_t>(StreamBytes::kPieceSize, a.size_ - i * StreamBytes::kPieceSize);
    // A piece shared by both sides counts as equal without comparing. The last piece is compared
    // only up to size.
    if (a.pieces_[i].get() != b.pieces_[i].get() && std::memcmp(a.pieces_[i].get()->bytes, b.pieces_[i].get()->bytes, n) != 0)
      return false;
  }
  return true;
}

}  // namespace platform
