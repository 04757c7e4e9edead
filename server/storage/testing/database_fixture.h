// Test support: a database in a fresh machine root, its log captured, and
// commits enabled as in a running service.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "platform/testing/scoped_machine.h"
#include "server/server_config.h"
#include "server/storage/server_storage.h"
#include "shared/log/server_log.h"

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = machine_.root() + "/data/db/QuilletDB.QL";
    CServerConfig::WriteText(server_value::kGroupSrvStg, db_path_);
    CServerLog::SetLog(machine_.root() + "/QuilletService.log", false);
    CServerStorage::SuspendCommits(false);
    Reopen();
  }
  void TearDown() override {
    db_.reset();
    CServerStorage::SuspendCommits(true);
    CServerLog::SetLog("", false);
  }
  // Closes the database (committing) and opens it again, as a restart does.
  void Reopen() {
    db_.reset();
    db_ = std::make_unique<CServerStorage>();
    ASSERT_TRUE(db_->InitStorage(kMaxUsers));
  }
  std::string Log() const {
    std::ifstream in(machine_.root() + "/QuilletService.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  platform::testing::ScopedMachine machine_{"testpc"};
  std::string db_path_;
  std::unique_ptr<CServerStorage> db_;
};
