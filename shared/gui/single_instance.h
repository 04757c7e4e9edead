// One instance of a window program per machine, and none beside the program
// it must not run with: both are machine-wide mutexes taken without waiting.
#pragma once

#include <QString>
#include <memory>

#include "platform/kernel/machine_objects.h"

struct SingleInstance {
  bool allowed = false;
  QString refusal;  // what to tell the user when not allowed
  // Held until exit; null when the run folder cannot be used (the program
  // starts anyway).
  std::unique_ptr<platform::MachineMutex> held;
};

// Refused with `other_running` while a process holds `other_mutex`, and with
// `already_running` while one holds `own_mutex`; else `own_mutex` is held.
SingleInstance TakeSingleInstance(const char* own_mutex, const char* other_mutex, const QString& already_running,
                                  const QString& other_running);
