/*
 * Keeps two tables of failure records, one by caller address and one by lower-cased user/machine
 * key, under one mutex and timed by the injected clock. Admit looks at the address record first
 * and refuses while its hold lasts. It then hands out the user's check turns spaced kUserSpacingMs
 * apart. Failed counts a failure in both records and sets a doubling hold on the address, and
 * Succeeded erases both. Find bounds each table and forgets stale counts when a record is looked
 * up.
 */
#include "server/com/login_guard.h"

#include <algorithm>

#include "platform/text/codepage.h"

namespace {

// For example "Administrator" on "SRV" gives "administrator/srv".
std::string UserKey(const std::string& user, const std::string& machine) {
  std::string key = user + "/" + machine;
  for (char& c : key) c = platform::AnsiToLower(c);
  return key;
}

uint64_t HoldFor(uint32_t failures) {
  // Called only once failures reach kFreeFailures, so the subtraction cannot wrap. Five failures
  // hold 1000 ms and six hold 2000; eleven would hold 64000 ms and are capped to 60000.
  const uint32_t doublings = std::min<uint32_t>(failures - CLoginGuard::kFreeFailures, 16);
  return std::min<uint64_t>(uint64_t{CLoginGuard::kFirstHoldMs} << doublings, CLoginGuard::kMaxHoldMs);
}

}  // namespace

CLoginGuard::CLoginGuard(std::function<uint64_t()> now_ms) : m_NowMs(std::move(now_ms)) {}

template <typename Key>
CLoginGuard::Record& CLoginGuard::Find(std::map<Key, Record>& records, const Key& key, uint64_t now) {
  // Forgotten counts go first, so an attacker's many addresses cannot grow
  // the table for ever; past the bound the oldest record gives way.
  if (records.size() >= kMaxTracked && !records.count(key)) {
    // Runs only when the table is full and the key is new. Stale records go first, and if the
    // table is still full, the record with the oldest last failure is dropped so the new key fits.
    std::erase_if(records, [&](const auto& r) { return now - r.second.last_failure > kForgetMs; });
    if (records.size() >= kMaxTracked)
      records.erase(std::min_element(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a.second.last_failure < b.second.last_failure;
      }));
  }
  Record& record = records[key];
  // A record whose last failure is older than kForgetMs starts over; counts and holds expire this
  // way, on lookup.
  if (record.failures && now - record.last_failure > kForgetMs) record = {};
  return record;
}

CLoginGuard::Admission CLoginGuard::Admit(const std::string& user, const std::string& machine, uint32_t address) {
  std::lock_guard lock(m_Mutex);
  const uint64_t now = m_NowMs();
  Admission admission;
  if (address) {
    Record& from = Find(m_Addresses, address, now);
    if (now < from.held_until) {
      // Fits in 32 bits because a hold never exceeds kMaxHoldMs.
      admission.held_for_ms = static_cast<uint32_t>(from.held_until - now);
      admission.first_refusal = !from.refusal_logged;
      from.refusal_logged = true;
      return admission;
    }
  }
  Record& who = Find(m_Users, UserKey(user, machine), now);
  if (who.failures >= kFreeFailures) {
    const uint64_t turn = std::max(now, who.next_check);
    // A refused caller takes no turn, so next_check stays as it was for those already waiting.
    if (turn - now > kMaxWaitMs) return admission;
    who.next_check = turn + kUserSpacingMs;
    admission.wait_ms = static_cast<uint32_t>(turn - now);
  }
  admission.admitted = true;
  return admission;
}

void CLoginGuard::Failed(const std::string& user, const std::string& machine, uint32_t address) {
  std::lock_guard lock(m_Mutex);
  const uint64_t now = m_NowMs();
  // A zero address counts only against the user.
  for (Record* record : {address ? &Find(m_Addresses, address, now) : nullptr, &Find(m_Users, UserKey(user, machine), now)}) {
    if (!record) continue;
    ++record->failures;
    record->last_failure = now;
  }
  if (!address) return;
  // The record was found or made just above, so plain indexing reaches it without a second bound
  // check.
  Record& from = m_Addresses[address];
  if (from.failures >= kFreeFailures) {
    from.held_until = now + HoldFor(from.failures);
    from.refusal_logged = false;
  }
}

void CLoginGuard::Succeeded(const std::string& user, const std::string& machine, uint32_t address) {
  std::lock_guard lock(m_Mutex);
  // Erasing also ends any hold and resets the user's spacing.
  if (address) m_Addresses.erase(address);
  m_Users.erase(UserKey(user, machine));
}
