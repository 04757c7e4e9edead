// A stream's bytes, kept in pieces of 4 KiB that copies share until one of
// them writes: copying a stream costs a pointer per piece, and a writer
// copies only the pieces it changes. So a commit can take a copy of every
// stream of a file at once, and the file image be made from that copy on
// another thread while the streams go on changing.
//
// One StreamBytes is used by one thread at a time; its copies may be read
// on other threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

class StreamBytes {
 public:
  static constexpr size_t kPieceSize = 4096;

  StreamBytes() = default;
  explicit StreamBytes(std::span<const uint8_t> bytes);

  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Copies the n bytes at `at` to out. Requires at + n <= size().
  void Read(uint64_t at, void* out, size_t n) const;
  // Writes n bytes at `at`, growing the stream (with zeros) to reach it.
  void Write(uint64_t at, const void* in, size_t n);
  // Cuts or grows the stream; grown bytes are zero.
  void Resize(uint64_t size);
  // All size() bytes to out.
  void CopyTo(uint8_t* out) const { Read(0, out, static_cast<size_t>(size_)); }

  friend bool operator==(const StreamBytes& a, const StreamBytes& b);

 private:
  struct Piece {
    std::atomic<uint32_t> refs{1};
    uint8_t bytes[kPieceSize] = {};
  };
  // A counted reference; unique() tells a writer it may change the piece in
  // place, seeing every other holder's reads finished.
  class PieceRef {
   public:
    explicit PieceRef(Piece* piece) : piece_(piece) {}
    PieceRef(const PieceRef& other) : piece_(other.piece_) { piece_->refs.fetch_add(1, std::memory_order_relaxed); }
    PieceRef(PieceRef&& other) noexcept : piece_(other.piece_) { other.piece_ = nullptr; }
    PieceRef& operator=(PieceRef other) noexcept {
      std::swap(piece_, other.piece_);
      return *this;
    }
    ~PieceRef() {
      if (piece_ && piece_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete piece_;
    }
    bool unique() const { return piece_->refs.load(std::memory_order_acquire) == 1; }
    Piece* get() const { return piece_; }

   private:
    Piece* piece_;
  };

  // The piece at index, changeable: copied first when shared.
  uint8_t* Writable(size_t index);

  std::vector<PieceRef> pieces_;
  uint64_t size_ = 0;
};

}  // namespace platform
