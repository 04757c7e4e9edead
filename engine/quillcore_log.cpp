/*
 * A single log for the whole process, created on first use by a function-local static and shared
 * by every caller.
 */
#include "engine/quillcore_log.h"

CEngineLog& QuillcoreLog() {
  static CEngineLog log;
  return log;
}
