#pragma once
// A fresh, empty database for one test of the development backend: a SQLite file in the test's
// folder, or a schema of its own in the PostgreSQL cluster that GM_TEST_PG_URL names (see
// scripts/with-postgres.sh), dropped at the end. Without that cluster the database cannot be made
// and the test fails: a suite that skipped its PostgreSQL half would pass without testing it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/gm-server/server_store.h"

namespace gmserver::testing {

class TestDatabase {
 public:
  TestDatabase(StoreKind kind, const std::filesystem::path& dir);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // What gm-server's --db takes; empty when the database could not be made (error() says why).
  const std::string& url() const { return url_; }
  const std::string& error() const { return error_; }

 private:
  std::string base_;
  std::string schema_;
  std::string url_;
  std::string error_;
};

// The cluster's own URL, from GM_TEST_PG_URL; empty when unset.
std::string PostgresTestUrl();

// "Sqlite" or "PostgreSQL", for the names of parameterised tests.
std::string StoreName(const ::testing::TestParamInfo<StoreKind>& info);

}  // namespace gmserver::testing
