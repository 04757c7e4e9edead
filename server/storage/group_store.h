// The group store: the server's group names, kept in memory in insertion
// order and saved whole to the `Groups` stream of the `GroupStore` storage
// after every change. Which users belong to a group is kept in their client
// records, not here.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/storage/compound_file.h"
#include "shared/system_limits.h"

class CServerStorage;

class CGroupStore {
 public:
  enum Result { kGroupAdded = 10, kGroupDeleted = 11, kGroupExists = 1001, kGroupNotPresent = 1002, kGroupListFull = 1008 };
  static constexpr size_t kNameSize = 51;

  explicit CGroupStore(CServerStorage& db) : m_Db(db) {}

  // Opens (or creates) the storage and stream and loads the list. A stored
  // count above 500 is cut to 500, and one above the names stored behind it
  // to the names there are.
  bool Open(platform::Storage& root);
  void Close();
  void Commit();

  bool IsGroup(std::string_view name);
  Result AddGroup(std::string_view name);
  Result DeleteGroup(std::string_view name);
  Result DeleteAllGroups();
  // All names, 51 bytes each, in list order; returns their number.
  size_t CopyAllGroups(std::vector<uint8_t>* names);

 private:
  size_t Find(std::string_view name) const;  // index, or npos
  void Save();

  CServerStorage& m_Db;
  std::recursive_mutex m_cs;
  std::vector<uint8_t> m_Names;  // 51 bytes per group
  std::unique_ptr<platform::Storage> m_pStore;
  std::unique_ptr<platform::Stream> m_pGroups;
};
