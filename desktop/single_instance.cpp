/*
 * Refuses to start while another process holds the administration mutex, then takes the Quillet
 * mutex without waiting. A mutex that cannot be created does not block the start.
 */
#include "desktop/single_instance.h"

#include "desktop/desktop_strings.h"

SingleInstance TakeSingleInstance() {
  SingleInstance result;
  {
    std::unique_ptr<platform::MachineMutex> admin = platform::MachineMutex::Create("TeamquillAdmin");
    if (admin && !admin->TryAcquire()) {
      result.refusal = text::kAdminRunning;
      return result;
    }
  }
  result.held = platform::MachineMutex::Create("QuilletMutex");
  if (result.held && !result.held->TryAcquire()) {
    result.held.reset();
    result.refusal = text::kAlreadyRunning;
    return result;
  }
  result.allowed = true;
  return result;
}
