// The desktop's engine: Quillcore's Note object, created in process from its
// registration as any client program does.
#pragma once

#include "platform/com/com_ptr.h"
#include "shared/com/note_interface.h"

// Null when Quillcore is not registered or cannot be loaded.
platform::ComPtr<INote> CreateNoteEngine();
