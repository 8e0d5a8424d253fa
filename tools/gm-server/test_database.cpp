/*
 * Makes and drops the database of a single test. SQLite needs only a URL here, while PostgreSQL
 * gets a new schema whose name goes into the URL's connection options. An empty url_ marks a
 * failure, with the cause in error_.
 */
#include "tools/gm-server/test_database.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace gmserver::testing {

namespace {

// Runs one statement of the test's own text (a schema name it made) on the cluster.
bool RunOnCluster(const std::string& url, const std::string& sql, std::string& error) {
  PGconn* conn = PQconnectdb(url.c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PGresult* res = PQexec(conn, sql.c_str());
    // Only a statement without a result set counts as success. Of several statements in one text,
    // PQexec returns the last result.
    ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    if (!ok) error = PQresultErrorMessage(res);
    PQclear(res);
  } else {
    error = "cannot reach the test cluster " + MaskDbPassword(url) + ": " + PQerrorMessage(conn);
  }
  PQfinish(conn);
  return ok;
}

}  // namespace

std::string PostgresTestUrl() {
  const char* url = std::getenv("GM_TEST_PG_URL");
  return url ? url : "";
}

TestDatabase::TestDatabase(StoreKind kind, const std::filesystem::path& dir) {
  if (kind == StoreKind::Sqlite) {
    url_ = "sqlite:" + (dir / "gm.sqlite").string();
    return;
  }
  base_ = PostgresTestUrl();
  if (base_.empty()) {
    error_ = "GM_TEST_PG_URL names no PostgreSQL cluster (./test.sh starts one: scripts/with-postgres.sh)";
    return;
  }
  static std::atomic<int> counter{0};
  // The process id separates test programs running at once, the counter the tests within one:
  // process 4120 makes gm_test_4120_1, then gm_test_4120_2.
  schema_ = "gm_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  if (!RunOnCluster(base_, "CREATE SCHEMA " + schema_, error_)) return;
  // Every connection of the store works in the schema alone.
  url_ = base_ + (base_.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_;
}

TestDatabase::~TestDatabase() {
  std::string error;
  // SQLite leaves schema_ empty and a failed creation leaves url_ empty, so neither drops
  // anything.
  if (!url_.empty() && !schema_.empty()) RunOnCluster(base_, "SET client_min_messages = warning; DROP SCHEMA " + schema_ + " CASCADE", error);
}

std::string StoreName(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::Sqlite ? "Sqlite" : "PostgreSQL";
}

}  // namespace gmserver::testing
