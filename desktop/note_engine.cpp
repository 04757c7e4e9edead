/*
 * Creates Quillcore's Note engine by in-process COM activation from its class id, asking for the
 * INote interface.
 */
#include "desktop/note_engine.h"

#include "platform/com/activation.h"
#include "shared/quillcore_ids.h"

platform::ComPtr<INote> CreateNoteEngine() {
  platform::ComPtr<INote> note;
  platform::CoCreateInstance(platform::GuidOf(kClsidNote), nullptr, platform::CLSCTX_INPROC_SERVER, INote::kIid,
                             reinterpret_cast<void**>(note.Receive()));
  return note;
}
