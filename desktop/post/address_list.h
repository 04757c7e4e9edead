// The addresses of one Post command: a growable array of address entries in
// their wire layout, where a removed entry leaves a free slot for the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/wire/request.h"

AddressEntry GroupAddress(std::string_view group);
AddressEntry UserAddress(std::string_view user, std::string_view machine);

// How the dialogs show an entry: a group by its name, a user as
// "user/machine".
std::string DisplayForm(const AddressEntry& entry);
// Reads a display form back. A user's is split at its first "/"; a group's
// is its whole name, since group names may hold a "/" themselves.
AddressEntry AddressFromDisplay(std::string_view display, uint16_t kind);

class CAddressList {
 public:
  static constexpr size_t kGrowBy = 1000;

  CAddressList() : m_Slots(kGrowBy) {}

  // Into the first free slot; the list grows by kGrowBy slots when full.
  void Add(const AddressEntry& entry);
  // Frees the first slot that matches without regard to case: a group by
  // its name, a user by user and machine name.
  void Remove(const AddressEntry& entry);

  size_t GroupCount() const { return Count(kAddressGroup); }
  size_t UserCount() const { return Count(kAddressUser); }
  size_t Capacity() const { return m_Slots.size(); }
  // The entries of one kind, in slot order.
  std::vector<AddressEntry> Entries(uint16_t kind) const;
  // As a post sends them: all users, then all groups, 94 bytes each.
  std::vector<uint8_t> CopyOut() const;

  bool operator==(const CAddressList&) const = default;

 private:
  size_t Count(uint16_t kind) const;

  std::vector<AddressEntry> m_Slots;
};
