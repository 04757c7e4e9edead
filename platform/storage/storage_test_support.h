// Test support for compound files: recognisable contents and whole-stream
// reads and writes.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage/compound_file.h"

namespace platform::testing {

constexpr uint32_t kTransactedWrite = kStgmReadWrite | kStgmShareExclusive | kStgmTransacted;
constexpr uint32_t kDirectWrite = kStgmReadWrite | kStgmShareExclusive;
constexpr uint32_t kReadOnly = kStgmRead | kStgmShareExclusive;

// `size` bytes that differ with `seed` and do not repeat every sector.
inline std::string Pattern(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return out;
}

inline HRESULT PutStream(Storage& storage, const std::string& name, const std::string& bytes) {
  std::unique_ptr<Stream> stream;
  HRESULT hr = storage.CreateStream(name, kStgmReadWrite | kStgmShareExclusive | kStgmCreate, &stream);
  uint32_t written = 0;
  if (SUCCEEDED(hr)) hr = stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
  return SUCCEEDED(hr) && written != bytes.size() ? E_FAIL : hr;
}

inline std::string ReadRest(Stream& stream) {
  std::string out;
  char buffer[8192];
  uint32_t n = 0;
  while (SUCCEEDED(stream.Read(buffer, sizeof buffer, &n)) && n > 0) out.append(buffer, n);
  return out;
}

// The whole stream, or "<missing>" when it cannot be opened.
inline std::string GetStream(Storage& storage, const std::string& name) {
  std::unique_ptr<Stream> stream;
  if (FAILED(storage.OpenStream(name, kReadOnly, &stream))) return "<missing>";
  return ReadRest(*stream);
}

// Everything under `storage`: "path" to its bytes for each stream, "path/"
// to "" for each storage, paths joined with '/'. Stops at the first failure.
inline HRESULT Flatten(Storage& storage, std::map<std::string, std::string>* out, const std::string& prefix = "") {
  std::vector<StatStg> elements;
  HRESULT hr = storage.EnumElements(&elements);
  for (size_t i = 0; SUCCEEDED(hr) && i < elements.size(); ++i) {
    const StatStg& e = elements[i];
    if (e.type == StgType::kStream) {
      std::unique_ptr<Stream> stream;
      hr = storage.OpenStream(e.name, kReadOnly, &stream);
      if (SUCCEEDED(hr)) (*out)[prefix + e.name] = ReadRest(*stream);
    } else {
      std::unique_ptr<Storage> child;
      hr = storage.OpenStorage(e.name, kReadOnly, &child);
      (*out)[prefix + e.name + "/"] = "";
      if (SUCCEEDED(hr)) hr = Flatten(*child, out, prefix + e.name + "/");
    }
  }
  return hr;
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace platform::testing
