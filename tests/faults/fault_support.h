// What the fault tests share: the service's settings and log on its machine
// of the simulated LAN, and an administrator's console in this process.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/note.h"
#include "engine/quilladmin.h"
#include "platform/com/com_ptr.h"
#include "tests/support/test_lan.h"

namespace quillet::faults {

// The service's log on its machine (by default beside the database).
std::string ServiceLog(quillet::testing::TestLan& lan, const std::string& machine);

struct ArchivedNote {
  int32_t id;
  std::string sender, text;
};

// The service's default administrator at a console in this process, as
// Quilladmin holds it: a Note logged in once and a Quilladmin bound to it.
// After a restart of the service, the engine renews the session on the
// next request by itself.
class AdminConsole {
 public:
  ~AdminConsole();
  // status: the login status; S_OK when logged in.
  platform::HRESULT LogIn(int32_t* status);
  // code: the server's result (or, for Post, the reply's status).
  platform::HRESULT AddUser(const std::string& user, const std::string& machine, uint32_t* code);
  platform::HRESULT AddGroup(const std::string& group, uint32_t* code);
  platform::HRESULT Post(const std::string& group, const std::string& text, uint32_t* code);
  platform::HRESULT PostToUser(const std::string& user, const std::string& machine, const std::string& text,
                               uint32_t* code);
  // "user/machine" of every user; false when the list cannot be had.
  bool Users(std::set<std::string>* users);
  bool Groups(std::set<std::string>* groups);
  // Every archived note, oldest first, each read whole through its
  // details; false when the list or any note cannot be read.
  bool Archive(std::vector<ArchivedNote>* notes);

 private:
  platform::ComPtr<CNote> note_;
  platform::ComPtr<CQuilladmin> admin_;
};

}  // namespace quillet::faults
