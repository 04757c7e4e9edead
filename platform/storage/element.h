// The in-memory form of a compound file: the tree of storages and streams
// that handles read and change, that the reader builds from a file and the
// writer stores.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/compound_file.h"
#include "platform/storage/stream_bytes.h"

namespace platform {

// Storages nest at most this deep below the root, so that walking a tree
// cannot exhaust the stack whatever a file holds.
constexpr int kMaxStorageDepth = 256;

// Stream sizes are kept in 32 bits in the files we write.
constexpr uint64_t kMaxStreamSize = 0xFFFFFFFF;

struct Element {
  StgType type = StgType::kStream;
  std::u16string disk_name;  // as stored, so names outside Windows-1252 survive a rewrite
  std::string name;          // the Windows-1252 form callers use
  StreamBytes data;                                // a stream's bytes
  std::vector<std::shared_ptr<Element>> children;  // a storage's elements, in no order
  bool open = false;  // held by a live handle: elements are share-exclusive
  bool gone = false;  // destroyed, replaced or reverted: its handles answer kStgEReverted

  static std::shared_ptr<Element> Make(StgType type, std::u16string disk_name);
  void Rename(std::u16string disk_name);
  // The child of that name, without regard to case, or children.end().
  std::vector<std::shared_ptr<Element>>::iterator Find(std::string_view name);
};

// A copy of the tree under `element`, with no handle on any of it. The
// streams' bytes are shared until either side writes.
std::shared_ptr<Element> CopyTree(const Element& element);

// Marks the tree under `element` gone, for the handles still on it.
void MarkGone(Element& element);

// The children in the order they are stored and enumerated.
std::vector<const Element*> SortedChildren(const Element& storage);

}  // namespace platform
