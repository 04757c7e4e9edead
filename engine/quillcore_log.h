// The engine log of this process: one for the whole library, set by any
// Note's InitNotes and never cleared, written by every engine object.
#pragma once

#include "shared/log/engine_log.h"

CEngineLog& QuillcoreLog();

// Logs with the caller's source position.
#define QUILLCORE_LOG(level, ...) ENGINE_LOG(QuillcoreLog(), (level), __VA_ARGS__)
