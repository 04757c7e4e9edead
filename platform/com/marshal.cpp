/*
 * Keeps this process's table of interface marshalers by IID behind one mutex; registering the same
 * IID again replaces the entry, and lookup returns a copy, so callers hold no lock afterwards.
 */
#include "platform/com/marshal.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;

std::map<IID, InterfaceMarshaler>& Marshalers() {
  static std::map<IID, InterfaceMarshaler> marshalers;
  return marshalers;
}

}  // namespace

void RegisterInterfaceMarshaler(const InterfaceMarshaler& marshaler) {
  std::lock_guard lock(g_mutex);
  Marshalers().insert_or_assign(marshaler.iid, marshaler);
}

std::optional<InterfaceMarshaler> FindInterfaceMarshaler(const IID& iid) {
  std::lock_guard lock(g_mutex);
  auto it = Marshalers().find(iid);
  if (it == Marshalers().end()) return std::nullopt;
  return it->second;
}

}  // namespace platform
