// One Quillet per machine, and none while the administration program runs:
// both are machine-wide mutexes taken without waiting.
#pragma once

#include <QString>
#include <memory>

#include "platform/kernel/machine_objects.h"

struct SingleInstance {
  bool allowed = false;
  QString refusal;  // what to tell the user when not allowed
  // Held until exit; null when the run folder cannot be used (Quillet
  // starts anyway).
  std::unique_ptr<platform::MachineMutex> held;
};

SingleInstance TakeSingleInstance();
