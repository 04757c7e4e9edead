// Quillcore's objects, created in process from their registration as every
// client program does. Null when Quillcore is not registered or cannot be
// loaded.
#pragma once

#include "platform/com/com_ptr.h"
#include "shared/com/note_interface.h"
#include "shared/com/quilladmin_interface.h"

platform::ComPtr<INote> CreateNoteEngine();
platform::ComPtr<IQuilladmin> CreateQuilladminEngine();
