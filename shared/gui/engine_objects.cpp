/*
 * Creates Quillcore's note and admin objects in process by class id. Create asks for the
 * interface's own id and does not look at the creation result, so callers tell failure by an empty
 * pointer.
 */
#include "shared/gui/engine_objects.h"

#include "platform/com/activation.h"
#include "shared/quillcore_ids.h"

namespace {

template <typename I>
platform::ComPtr<I> Create(const platform::CLSID& clsid) {
  platform::ComPtr<I> object;
  platform::CoCreateInstance(clsid, nullptr, platform::CLSCTX_INPROC_SERVER, I::kIid,
                             reinterpret_cast<void**>(object.Receive()));
  return object;
}

}  // namespace

platform::ComPtr<INote> CreateNoteEngine() { return Create<INote>(platform::GuidOf(kClsidNote)); }
platform::ComPtr<IQuilladmin> CreateQuilladminEngine() { return Create<IQuilladmin>(platform::GuidOf(kClsidQuilladmin)); }
