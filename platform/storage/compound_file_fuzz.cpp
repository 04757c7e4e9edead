// Arbitrary bytes as a compound file. Reading never crashes; whatever reads
// writes out and reads back the same; and the handles enumerate and read all
// of a file that opens.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/storage/compound_file.h"
#include "platform/storage/compound_reader.h"
#include "platform/storage/compound_writer.h"
#include "platform/storage/storage_test_support.h"

namespace platform {
namespace {

bool SameTree(const Element& a, const Element& b) {
  if (a.type != b.type || a.disk_name != b.disk_name || a.data != b.data) return false;
  std::vector<const Element*> x = SortedChildren(a), y = SortedChildren(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (!SameTree(*x[i], *y[i])) return false;
  return true;
}

// A folder of this process's own for the input file, gone at exit.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/compound-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    folder = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
};

void Check(std::span<const uint8_t> bytes) {
  static Scratch scratch;
  std::shared_ptr<Element> tree, again;
  if (SUCCEEDED(ParseCompoundFile(bytes, &tree))) {
    std::vector<uint8_t> written = SerializeCompoundFile(*tree);
    if (FAILED(ParseCompoundFile(written, &again)) || !SameTree(*tree, *again)) abort();
  }

  std::string path = scratch.folder + "/input.ql";
  testing::WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
  std::unique_ptr<Storage> root;
  HRESULT hr = Storage::OpenFile(path, testing::kReadOnly, &root);
  if (SUCCEEDED(hr) != (tree != nullptr)) abort();
  std::map<std::string, std::string> all;
  if (root && FAILED(testing::Flatten(*root, &all))) abort();
}

}  // namespace
}  // namespace platform

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Check({data, size});
  return 0;
}
