/*
 * Reads and writes a client record's config block at offset 208, and zeroes all five group slots,
 * 255 bytes from offset 304.
 */
#include "server/storage/client_record.h"

#include <algorithm>

ClientConfig ClientRecord::config() const {
  ClientConfig config;
  config.Assign(bytes().subspan(kConfig, ClientConfig::kSize));
  return config;
}

void ClientRecord::set_config(const ClientConfig& config) {
  std::copy(config.bytes().begin(), config.bytes().end(), bytes_.begin() + kConfig);
}

void ClientRecord::clear_groups() {
  std::fill_n(bytes_.begin() + kGroups, kGroupSlots * kGroupNameSize, 0);
}
