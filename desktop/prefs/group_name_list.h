// The view's cache of the groups the user subscribes to: names of at most 50
// characters, unique without regard to case, safe to use from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shared/com/note_interface.h"

class CGroupNameList {
 public:
  // Names longer than a group name field holds are cut to 50 characters.
  bool Add(const std::string& name);  // false when already held (any case)
  bool Contains(const std::string& name) const;
  std::vector<std::string> Names() const;  // in the order added
  void Clear();
  // Replaces the contents with the engine's GetMySubscribedGroups; false
  // (contents unchanged) when the call fails.
  bool FetchSubscribed(INote* note);

 private:
  bool HoldsLocked(const std::string& name) const;
  bool AddLocked(const std::string& name);

  mutable std::mutex m_Mutex;
  std::vector<std::string> m_Names;
};
