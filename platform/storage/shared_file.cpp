/*
 * Moves the whole tree between memory and the file: Load reads and parses the file's bytes, and
 * Save serializes the root's working tree and replaces the file.
 */
#include "platform/storage/shared_file.h"

#include <new>

#include "platform/storage/compound_reader.h"
#include "platform/storage/compound_writer.h"

namespace platform {

HRESULT SharedFile::Load(std::shared_ptr<Element>* loaded) const {
  try {
    std::vector<uint8_t> bytes;
    HRESULT hr = file->Read(&bytes);
    return FAILED(hr) ? hr : ParseCompoundFile(bytes, loaded);
  } catch (const std::bad_alloc&) {
    return kStgEInsufficientMemory;
  }
}

HRESULT SharedFile::Save() {
  HRESULT hr;
  try {
    hr = file->Replace(SerializeCompoundFile(*tree));
  } catch (const std::bad_alloc&) {
    hr = kStgEInsufficientMemory;
  }
  // A failed save leaves dirty set, so a direct root tries again when the next handle is released.
  if (SUCCEEDED(hr)) dirty = false;
  return hr;
}

void SharedFile::HandleReleased() {
  if (direct && dirty) Save();
}

}  // namespace platform
