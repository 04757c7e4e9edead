// The names of users, machines and groups leave out the characters that
// would break the server's lists and addresses: * + , / : ; < = > ? [ \ ] |.
// An empty name passes here; emptiness is checked on its own.
#pragma once

#include <string_view>

inline bool IsValidName(std::string_view name) {
  return name.find_first_of("*+,/:;<=>?[\\]|") == std::string_view::npos;
}
