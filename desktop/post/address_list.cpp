/*
 * Builds and converts post addresses, where a user is written as "name/machine" and a group as its
 * bare name. CAddressList keeps the entries in a vector of slots that grows in steps of kGrowBy,
 * with a type of 0 marking a free slot. Removing an entry clears its slot for reuse, so slot order
 * is not insertion order. CopyOut writes the raw bytes of all user entries, then all group
 * entries.
 */
#include "desktop/post/address_list.h"

#include <algorithm>

#include "platform/text/codepage.h"

AddressEntry GroupAddress(std::string_view group) {
  AddressEntry entry;
  entry.set_type(kAddressGroup);
  entry.set_name(group);
  return entry;
}

AddressEntry UserAddress(std::string_view user, std::string_view machine) {
  AddressEntry entry;
  entry.set_type(kAddressUser);
  entry.set_name(user);
  entry.set_machine(machine);
  return entry;
}

std::string DisplayForm(const AddressEntry& entry) {
  return entry.type() == kAddressUser ? entry.name() + "/" + entry.machine() : entry.name();
}

// Any kind other than a user is taken as a group, and the whole text becomes its name.
AddressEntry AddressFromDisplay(std::string_view display, uint16_t kind) {
  if (kind != kAddressUser) return GroupAddress(display);
  size_t slash = display.find('/');
  if (slash == std::string_view::npos) return UserAddress(display, "");
  // The split is at the first slash, so "bob/pc2" gives user "bob" on machine "pc2", and "a/b/c"
  // gives user "a" on machine "b/c".
  return UserAddress(display.substr(0, slash), display.substr(slash + 1));
}

void CAddressList::Add(const AddressEntry& entry) {
  // A slot whose type is 0 is free, and the first free slot is reused before the vector grows.
  auto free = std::find_if(m_Slots.begin(), m_Slots.end(), [](const AddressEntry& e) { return e.type() == 0; });
  if (free == m_Slots.end()) {
    size_t at = m_Slots.size();
    // When no slot is free, kGrowBy new slots are added and the entry goes into the first of them.
    m_Slots.resize(at + kGrowBy);
    free = m_Slots.begin() + static_cast<std::ptrdiff_t>(at);
  }
  *free = entry;
}

void CAddressList::Remove(const AddressEntry& entry) {
  auto match = std::find_if(m_Slots.begin(), m_Slots.end(), [&](const AddressEntry& e) {
    // Names are compared without regard to case, and the machine is compared only for user
    // entries.
    return e.type() == entry.type() && platform::AnsiEqualNoCase(e.name(), entry.name()) &&
           (entry.type() != kAddressUser || platform::AnsiEqualNoCase(e.machine(), entry.machine()));
  });
  // Only the first matching slot is reset to a default entry, so a duplicate added twice needs two
  // removes.
  if (match != m_Slots.end()) *match = AddressEntry();
}

std::vector<AddressEntry> CAddressList::Entries(uint16_t kind) const {
  std::vector<AddressEntry> entries;
  std::copy_if(m_Slots.begin(), m_Slots.end(), std::back_inserter(entries),
               [kind](const AddressEntry& e) { return e.type() == kind; });
  return entries;
}

std::vector<uint8_t> CAddressList::CopyOut() const {
  std::vector<uint8_t> bytes;
  // Users are written before groups whatever their slot order, and free slots and entries of other
  // kinds are left out.
  for (uint16_t kind : {kAddressUser, kAddressGroup}) {
    for (const AddressEntry& entry : Entries(kind))
      bytes.insert(bytes.end(), entry.bytes().begin(), entry.bytes().end());
  }
  return bytes;
}

size_t CAddressList::Count(uint16_t kind) const {
  return static_cast<size_t>(
      std::count_if(m_Slots.begin(), m_Slots.end(), [kind](const AddressEntry& e) { return e.type() == kind; }));
}
