#include "tools/gm-server/server_store.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <tuple>
#include <utility>

#include "tools/gm-server/sql_connection.h"

namespace gmserver {

namespace {

// Wall-clock time, so values stay comparable across restarts, though a clock adjustment can make a
// later row carry a smaller time.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Migration {
  int version;
  const char* sql;
};

// The schema's versions, oldest first; a database gets those newer than what it records. Files
// from before the versions existed have the first one's tables already: it creates only what is
// missing.
constexpr Migration kSqliteMigrations[] = {
    {1, R"sql(
CREATE TABLE IF NOT EXISTS players (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  game_id INTEGER NOT NULL,
  device_id TEXT NOT NULL,
  platform INTEGER, environment INTEGER, user_age INTEGER, lang TEXT, device_model TEXT, device_os TEXT,
  client_version TEXT, created_ms INTEGER NOT NULL, last_seen_ms INTEGER NOT NULL,
  handshake_count INTEGER NOT NULL DEFAULT 0,
  UNIQUE (game_id, device_id));
CREATE TABLE IF NOT EXISTS progress (
  player_id INTEGER NOT NULL REFERENCES players(id),
  step_name TEXT NOT NULL, status INTEGER NOT NULL,
  step_count INTEGER NOT NULL, step_duration INTEGER NOT NULL,
  PRIMARY KEY (player_id, step_name, status));
CREATE TABLE IF NOT EXISTS sessions (
  game_id INTEGER NOT NULL, session_key TEXT NOT NULL,
  player_id INTEGER NOT NULL REFERENCES players(id),
  duration INTEGER NOT NULL, impression_data TEXT NOT NULL,
  confirmed INTEGER NOT NULL DEFAULT 0, received_ms INTEGER NOT NULL,
  PRIMARY KEY (game_id, session_key));
CREATE TABLE IF NOT EXISTS legacy_sessions (
  player_id INTEGER NOT NULL REFERENCES players(id), duration INTEGER NOT NULL,
  rewarded INTEGER NOT NULL, interstitial INTEGER NOT NULL, banner INTEGER NOT NULL, received_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS payments (
  player_id INTEGER NOT NULL REFERENCES players(id), is_subscription INTEGER NOT NULL, receipt TEXT NOT NULL,
  price TEXT, currency TEXT, user_initiated INTEGER NOT NULL, received_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS push_tokens (
  player_id INTEGER PRIMARY KEY REFERENCES players(id), token TEXT NOT NULL, received_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS ab_tests (
  player_id INTEGER PRIMARY KEY REFERENCES players(id), ab_test_id INTEGER NOT NULL, ab_test_group INTEGER NOT NULL,
  received_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS advertiser_ids (
  player_id INTEGER PRIMARY KEY REFERENCES players(id), advertiser_id TEXT NOT NULL, received_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS performance (
  game_id INTEGER NOT NULL, device_model TEXT NOT NULL, device_os TEXT NOT NULL, quality_setting INTEGER NOT NULL,
  initial_fps INTEGER NOT NULL, final_fps INTEGER NOT NULL, received_ms INTEGER NOT NULL);
)sql"},
    {2, R"sql(
CREATE TABLE rejected_requests (
  id INTEGER PRIMARY KEY AUTOINCREMENT, received_ms INTEGER NOT NULL, endpoint TEXT NOT NULL,
  game_id INTEGER NOT NULL, code INTEGER NOT NULL, reason TEXT NOT NULL, remote TEXT NOT NULL);
)sql"},
};

// The same tables; where the order of arrival is read back, a "rowid" column stands for SQLite's
// implicit one, so that the queries read the same on both.
constexpr Migration kPostgresMigrations[] = {
    {1, R"sql(
CREATE TABLE players (
  id BIGSERIAL PRIMARY KEY,
  game_id INTEGER NOT NULL,
  device_id TEXT NOT NULL,
  platform INTEGER, environment INTEGER, user_age INTEGER, lang TEXT, device_model TEXT, device_os TEXT,
  client_version TEXT, created_ms BIGINT NOT NULL, last_seen_ms BIGINT NOT NULL,
  handshake_count BIGINT NOT NULL DEFAULT 0,
  UNIQUE (game_id, device_id));
CREATE TABLE progress (
  player_id BIGINT NOT NULL REFERENCES players(id),
  step_name TEXT NOT NULL, status INTEGER NOT NULL,
  step_count BIGINT NOT NULL, step_duration BIGINT NOT NULL,
  PRIMARY KEY (player_id, step_name, status));
CREATE TABLE sessions (
  rowid BIGSERIAL,
  game_id INTEGER NOT NULL, session_key TEXT NOT NULL,
  player_id BIGINT NOT NULL REFERENCES players(id),
  duration BIGINT NOT NULL, impression_data TEXT NOT NULL,
  confirmed INTEGER NOT NULL DEFAULT 0, received_ms BIGINT NOT NULL,
  PRIMARY KEY (game_id, session_key));
CREATE INDEX sessions_by_player ON sessions (player_id);
CREATE TABLE legacy_sessions (
  rowid BIGSERIAL PRIMARY KEY,
  player_id BIGINT NOT NULL REFERENCES players(id), duration BIGINT NOT NULL,
  rewarded BIGINT NOT NULL, interstitial BIGINT NOT NULL, banner BIGINT NOT NULL, received_ms BIGINT NOT NULL);
CREATE TABLE payments (
  rowid BIGSERIAL PRIMARY KEY,
  player_id BIGINT NOT NULL REFERENCES players(id), is_subscription INTEGER NOT NULL, receipt TEXT NOT NULL,
  price TEXT, currency TEXT, user_initiated INTEGER NOT NULL, received_ms BIGINT NOT NULL);
CREATE INDEX payments_by_player ON payments (player_id);
CREATE TABLE push_tokens (
  player_id BIGINT PRIMARY KEY REFERENCES players(id), token TEXT NOT NULL, received_ms BIGINT NOT NULL);
CREATE TABLE ab_tests (
  player_id BIGINT PRIMARY KEY REFERENCES players(id), ab_test_id INTEGER NOT NULL, ab_test_group INTEGER NOT NULL,
  received_ms BIGINT NOT NULL);
CREATE TABLE advertiser_ids (
  player_id BIGINT PRIMARY KEY REFERENCES players(id), advertiser_id TEXT NOT NULL, received_ms BIGINT NOT NULL);
CREATE TABLE performance (
  rowid BIGSERIAL PRIMARY KEY,
  game_id INTEGER NOT NULL, device_model TEXT NOT NULL, device_os TEXT NOT NULL, quality_setting INTEGER NOT NULL,
  initial_fps INTEGER NOT NULL, final_fps INTEGER NOT NULL, received_ms BIGINT NOT NULL);
)sql"},
    {2, R"sql(
CREATE TABLE rejected_requests (
  id BIGSERIAL PRIMARY KEY, received_ms BIGINT NOT NULL, endpoint TEXT NOT NULL,
  game_id INTEGER NOT NULL, code INTEGER NOT NULL, reason TEXT NOT NULL, remote TEXT NOT NULL);
)sql"},
};

// Shared by PlayerFor, which runs it inside its transaction, and SetAdvertiserId, which runs it
// alone. "excluded" is the row the insert tried to add, so the newest id and time win.
constexpr const char* kUpsertAdvertiserId =
    "INSERT INTO advertiser_ids (player_id, advertiser_id, received_ms) VALUES (?, ?, ?) "
    "ON CONFLICT (player_id) DO UPDATE SET advertiser_id = excluded.advertiser_id, "
    "received_ms = excluded.received_ms";

// Any one id for the lock that lets only one server migrate a PostgreSQL database at a time.
constexpr std::int64_t kMigrationLock = 0x676d2d736572;

std::int64_t IntOf(const std::optional<std::string>& text) { return text ? std::strtoll(text->c_str(), nullptr, 10) : 0; }

std::optional<std::int64_t> FirstInt(const std::vector<SqlRow>& rows) {
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return std::nullopt;
  return IntOf(rows[0][0]);
}

// Runs body(connection) in one transaction; false, rolled back, unless it succeeds and commits. A
// transaction that clashed with another is run again a few times.
template <typename Body>
bool InTransaction(ConnectionPool* pool, Body body) {
  if (!pool) return false;
  ConnectionPool::Lease c = pool->Take();
  const char* begin = c->kind() == StoreKind::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN";
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!c->Script(begin)) {
      if (c->Conflicted()) continue;
      return false;
    }
    if (body(*c) && c->Script("COMMIT")) return true;
    const bool again = c->Conflicted();
    c->Script("ROLLBACK");
    if (!again) return false;
  }
  return false;
}

// One bound statement on its own; false without a database or on failure.
bool Write(ConnectionPool* pool, const char* sql, const std::vector<SqlValue>& values) {
  if (!pool) return false;
  return pool->Take()->Run(sql, values);
}

// One bound statement, run again a few times when it clashed with another connection's.
bool WriteRetried(ConnectionPool* pool, const std::string& sql, const std::vector<SqlValue>& values) {
  if (!pool) return false;
  ConnectionPool::Lease c = pool->Take();
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (c->Run(sql, values)) return true;
    if (!c->Conflicted()) return false;
  }
  return false;
}

// The rows of one bound query; empty without a database or on failure.
std::vector<SqlRow> Query(ConnectionPool* pool, const char* sql, const std::vector<SqlValue>& values) {
  std::vector<SqlRow> rows;
  if (pool && !pool->Take()->Run(sql, values, &rows)) rows.clear();
  return rows;
}

std::optional<std::string> TextOf(ConnectionPool* pool, const char* sql, std::int64_t key) {
  std::vector<SqlRow> rows = Query(pool, sql, {key});
  if (rows.empty() || rows[0].empty()) return std::nullopt;
  return rows[0][0];
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string MaskDbPassword(const std::string& db) {
  std::string out = db;
  // "scheme://user:password@host...": the text between the user's colon and the last "@" of the
  // authority.
  const std::size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    std::size_t end = out.find_first_of("/?", start);
    if (end == std::string::npos) end = out.size();
    const std::size_t at = out.rfind('@', end);
    if (at != std::string::npos && at >= start) {
      const std::size_t colon = out.find(':', start);
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // "password=..." as a URL parameter or a keyword of a connection string.
  for (std::size_t at = 0; (at = out.find("password=", at)) != std::string::npos;) {
    at += 9;
    const std::size_t end = std::min(out.find_first_of("& ", at), out.size());
    out.replace(at, end - at, "***");
    at += 3;
  }
  return out;
}

ServerStore::ServerStore(const std::filesystem::path& file) : ServerStore(StoreKind::Sqlite, file.string(), 1) {}

ServerStore::ServerStore(StoreKind kind, const std::string& target, int connections) : kind_(kind) {
  std::vector<std::unique_ptr<SqlConnection>> opened;
  // SQLite writes one at a time whatever the connections: one is enough.
  const int n = kind == StoreKind::Sqlite ? 1 : std::max(connections, 1);
  for (int i = 0; i < n; ++i) {
    std::unique_ptr<SqlConnection> c =
        kind == StoreKind::Sqlite ? OpenSqlite(target, error_) : OpenPostgres(target, error_);
    if (!c) return;
    opened.push_back(std::move(c));
  }
  pool_ = std::make_unique<ConnectionPool>(std::move(opened));
  Migrate();
}

ServerStore::~ServerStore() = default;

std::shared_ptr<ServerStore> ServerStore::Open(const std::string& db, int connections) {
  if (StartsWith(db, "postgresql://") || StartsWith(db, "postgres://"))
    return std::make_shared<ServerStore>(StoreKind::Postgres, db, connections);
  return std::make_shared<ServerStore>(StoreKind::Sqlite, StartsWith(db, "sqlite:") ? db.substr(7) : db, 1);
}

void ServerStore::Migrate() {
  std::string why;
  const bool done = InTransaction(pool_.get(), [&](SqlConnection& c) {
    if (kind_ == StoreKind::Postgres && !c.Run("SELECT pg_advisory_xact_lock(?)", {kMigrationLock})) return false;
    std::vector<SqlRow> rows;
    if (!c.Script("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
                  "applied_ms BIGINT NOT NULL)") ||
        !c.Run("SELECT COALESCE(MAX(version), 0) FROM schema_migrations", {}, &rows))
      return false;
    const std::int64_t current = FirstInt(rows).value_or(0);
    auto apply = [&](const auto& migrations) {
      for (const Migration& m : migrations) {
        if (m.version <= current) continue;
        if (!c.Script(m.sql) ||
            !c.Run("INSERT INTO schema_migrations (version, applied_ms) VALUES (?, ?)",
                   {std::int64_t{m.version}, NowMs()}))
          return false;
      }
      return true;
    };
    if (kind_ == StoreKind::Sqlite ? apply(kSqliteMigrations) : apply(kPostgresMigrations)) return true;
    why = c.LastError();
    return false;
  });
  if (!done) {
    if (why.empty()) why = pool_->Take()->LastError();
    error_ = "cannot create the schema: " + why;
    pool_.reset();
  }
}

bool ServerStore::Healthy() { return FirstInt(Query(pool_.get(), "SELECT 1", {})) == 1; }

int ServerStore::SchemaVersion() {
  return static_cast<int>(
      FirstInt(Query(pool_.get(), "SELECT COALESCE(MAX(version), 0) FROM schema_migrations", {})).value_or(0));
}

std::int64_t ServerStore::PlayerFor(std::int32_t gameId, const DeviceFacts& d) {
  std::int64_t id = 0;
  const bool stored = InTransaction(pool_.get(), [&](SqlConnection& c) {
    const std::int64_t now = NowMs();
    std::vector<SqlRow> rows;
    // One statement: a device seen by two servers at once still gets one row.
    if (!c.Run("INSERT INTO players (game_id, device_id, platform, environment, user_age, lang, device_model, "
               "device_os, client_version, created_ms, last_seen_ms, handshake_count) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1) ON CONFLICT (game_id, device_id) DO UPDATE SET "
               "platform = excluded.platform, environment = excluded.environment, user_age = excluded.user_age, "
               "lang = excluded.lang, device_model = excluded.device_model, device_os = excluded.device_os, "
               "client_version = excluded.client_version, last_seen_ms = excluded.last_seen_ms, "
               "handshake_count = players.handshake_count + 1 RETURNING id",
               {std::int64_t{gameId}, d.deviceId, std::int64_t{d.platform}, std::int64_t{d.environment},
                std::int64_t{d.userAge}, d.lang, d.deviceModel, d.deviceOs, d.clientVersion, now, now},
               &rows))
      return false;
    id = FirstInt(rows).value_or(0);
    if (id != 0 && d.advertiserId && !d.advertiserId->empty() &&
        !c.Run(kUpsertAdvertiserId, {id, *d.advertiserId, now}))
      id = 0;
    return id != 0;
  });
  return stored ? id : 0;
}

bool ServerStore::PlayerBelongsTo(std::int64_t playerId, std::int32_t gameId) {
  return !Query(pool_.get(), "SELECT 1 FROM players WHERE id = ? AND game_id = ?", {playerId, std::int64_t{gameId}})
              .empty();
}

std::int64_t ServerStore::FindPlayer(std::int32_t gameId, const std::string& deviceId) {
  return FirstInt(Query(pool_.get(), "SELECT id FROM players WHERE game_id = ? AND device_id = ?",
                        {std::int64_t{gameId}, deviceId}))
      .value_or(0);
}

bool ServerStore::AddProgress(std::int64_t playerId, const std::vector<ProgressStep>& steps) {
  // Steps of one (name, status) are added up first, so that each total is written once. The rows
  // go in one order for every writer, so two batches of a player cannot deadlock.
  std::map<std::pair<std::string, std::int32_t>, std::pair<std::int64_t, std::int64_t>> sums;
  for (const ProgressStep& s : steps) {
    auto& sum = sums[{s.stepName, s.status}];
    sum.first += s.stepCount;
    sum.second += s.stepDuration;
  }
  // A few rows a statement: a batch of the usual size is one statement, which needs no
  // transaction of its own to be all or nothing.
  constexpr std::size_t kRowsPerStatement = 16;
  std::vector<std::pair<std::string, std::vector<SqlValue>>> statements;
  for (auto it = sums.begin(); it != sums.end();) {
    std::string sql = "INSERT INTO progress (player_id, step_name, status, step_count, step_duration) VALUES ";
    std::vector<SqlValue> values;
    for (std::size_t n = 0; n < kRowsPerStatement && it != sums.end(); ++n, ++it) {
      sql += n == 0 ? "(?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?)";
      values.insert(values.end(), {playerId, it->first.first, std::int64_t{it->first.second}, it->second.first,
                                   it->second.second});
    }
    // The sum is made in the statement, under the row's lock: no total read before it is written.
    sql += " ON CONFLICT (player_id, step_name, status) DO UPDATE SET "
           "step_count = progress.step_count + excluded.step_count, "
           "step_duration = progress.step_duration + excluded.step_duration";
    statements.emplace_back(std::move(sql), std::move(values));
  }
  if (statements.size() == 1) return WriteRetried(pool_.get(), statements[0].first, statements[0].second);
  return InTransaction(pool_.get(), [&](SqlConnection& c) {
    for (const auto& [sql, values] : statements)
      if (!c.Run(sql, values)) return false;
    return true;
  });
}

std::vector<ProgressStep> ServerStore::Progress(std::int64_t playerId) {
  std::vector<ProgressStep> out;
  for (const SqlRow& r : Query(pool_.get(),
                               "SELECT step_name, step_count, step_duration, status FROM progress WHERE player_id = ? "
                               "ORDER BY step_name, status",
                               {playerId}))
    out.push_back({r[0].value_or(""), IntOf(r[1]), IntOf(r[2]), static_cast<std::int32_t>(IntOf(r[3]))});
  return out;
}

bool ServerStore::AddSessions(std::int32_t gameId, std::int64_t playerId, const std::vector<SessionRecord>& sessions) {
  return InTransaction(pool_.get(), [&](SqlConnection& c) {
    // One time for the whole batch: its sessions read back in the order they were sent.
    const std::int64_t now = NowMs();
    for (const SessionRecord& r : sessions) {
      if (!c.Run("INSERT INTO sessions (game_id, session_key, player_id, duration, impression_data, received_ms) "
                 "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (game_id, session_key) DO NOTHING",
                 {std::int64_t{gameId}, r.key, playerId, r.duration, r.impressionData, now}))
        return false;
    }
    return true;
  });
}

bool ServerStore::ConfirmSessions(std::int32_t gameId, const std::vector<std::string>& keys) {
  std::vector<std::string> ordered = keys;
  std::sort(ordered.begin(), ordered.end());
  return InTransaction(pool_.get(), [&](SqlConnection& c) {
    for (const std::string& k : ordered) {
      if (!c.Run("UPDATE sessions SET confirmed = 1 WHERE game_id = ? AND session_key = ?", {std::int64_t{gameId}, k}))
        return false;
    }
    return true;
  });
}

std::int64_t ServerStore::SessionCount(std::int64_t playerId, bool confirmedOnly) {
  return FirstInt(Query(pool_.get(), "SELECT COUNT(*) FROM sessions WHERE player_id = ? AND confirmed >= ?",
                        {playerId, std::int64_t{confirmedOnly ? 1 : 0}}))
      .value_or(0);
}

std::vector<SessionRecord> ServerStore::Sessions(std::int64_t playerId) {
  std::vector<SessionRecord> out;
  for (const SqlRow& r : Query(pool_.get(),
                               "SELECT session_key, duration, impression_data, confirmed FROM sessions "
                               "WHERE player_id = ? ORDER BY received_ms, rowid",
                               {playerId}))
    out.push_back({r[0].value_or(""), IntOf(r[1]), r[2].value_or(""), IntOf(r[3]) != 0});
  return out;
}

std::vector<PaymentRecord> ServerStore::Payments(std::int64_t playerId) {
  std::vector<PaymentRecord> out;
  for (const SqlRow& r : Query(pool_.get(),
                               "SELECT is_subscription, receipt, price, currency, user_initiated "
                               "FROM payments WHERE player_id = ? ORDER BY rowid",
                               {playerId})) {
    PaymentRecord p;
    p.isSubscription = IntOf(r[0]) != 0;
    p.receipt = r[1].value_or("");
    p.price = r[2];
    p.currency = r[3];
    p.userInitiated = IntOf(r[4]) != 0;
    out.push_back(std::move(p));
  }
  return out;
}

std::optional<std::string> ServerStore::PushToken(std::int64_t playerId) {
  return TextOf(pool_.get(), "SELECT token FROM push_tokens WHERE player_id = ?", playerId);
}

std::optional<std::string> ServerStore::AdvertiserId(std::int64_t playerId) {
  return TextOf(pool_.get(), "SELECT advertiser_id FROM advertiser_ids WHERE player_id = ?", playerId);
}

std::vector<PerformanceRecord> ServerStore::Performance(std::int32_t gameId) {
  std::vector<PerformanceRecord> out;
  for (const SqlRow& r : Query(pool_.get(),
                               "SELECT device_model, device_os, quality_setting, initial_fps, final_fps FROM performance "
                               "WHERE game_id = ? ORDER BY rowid",
                               {std::int64_t{gameId}}))
    out.push_back({r[0].value_or(""), r[1].value_or(""), static_cast<std::int32_t>(IntOf(r[2])),
                   static_cast<std::int32_t>(IntOf(r[3])), static_cast<std::int32_t>(IntOf(r[4]))});
  return out;
}

bool ServerStore::AddLegacySession(std::int64_t playerId, std::int64_t duration, std::int64_t rewarded,
                                   std::int64_t interstitial, std::int64_t banner) {
  return Write(pool_.get(),
               "INSERT INTO legacy_sessions (player_id, duration, rewarded, interstitial, banner, received_ms) "
               "VALUES (?, ?, ?, ?, ?, ?)",
               {playerId, duration, rewarded, interstitial, banner, NowMs()});
}

bool ServerStore::AddPayment(std::int64_t playerId, const PaymentRecord& p) {
  auto nullable = [](const std::optional<std::string>& v) -> SqlValue {
    if (v) return *v;
    return nullptr;
  };
  return Write(pool_.get(),
               "INSERT INTO payments (player_id, is_subscription, receipt, price, currency, user_initiated, "
               "received_ms) VALUES (?, ?, ?, ?, ?, ?, ?)",
               {playerId, std::int64_t{p.isSubscription ? 1 : 0}, p.receipt, nullable(p.price), nullable(p.currency),
                std::int64_t{p.userInitiated ? 1 : 0}, NowMs()});
}

bool ServerStore::SetPushToken(std::int64_t playerId, const std::string& token) {
  return Write(pool_.get(),
               "INSERT INTO push_tokens (player_id, token, received_ms) VALUES (?, ?, ?) ON CONFLICT (player_id) "
               "DO UPDATE SET token = excluded.token, received_ms = excluded.received_ms",
               {playerId, token, NowMs()});
}

bool ServerStore::SetAbTest(std::int64_t playerId, std::int32_t abTestId, std::int32_t abTestGroup) {
  return Write(pool_.get(),
               "INSERT INTO ab_tests (player_id, ab_test_id, ab_test_group, received_ms) VALUES (?, ?, ?, ?) "
               "ON CONFLICT (player_id) DO UPDATE SET ab_test_id = excluded.ab_test_id, "
               "ab_test_group = excluded.ab_test_group, received_ms = excluded.received_ms",
               {playerId, std::int64_t{abTestId}, std::int64_t{abTestGroup}, NowMs()});
}

bool ServerStore::SetAdvertiserId(std::int64_t playerId, const std::string& advertiserId) {
  return Write(pool_.get(), kUpsertAdvertiserId, {playerId, advertiserId, NowMs()});
}

bool ServerStore::AddPerformance(std::int32_t gameId, const PerformanceRecord& r) {
  return Write(pool_.get(),
               "INSERT INTO performance (game_id, device_model, device_os, quality_setting, initial_fps, final_fps, "
               "received_ms) VALUES (?, ?, ?, ?, ?, ?, ?)",
               {std::int64_t{gameId}, r.deviceModel, r.deviceOs, std::int64_t{r.qualitySetting},
                std::int64_t{r.initialFps}, std::int64_t{r.finalFps}, NowMs()});
}

std::int64_t ServerStore::RowCount(const std::string& table) {
  // Table names cannot be bound, so only the store's own names are accepted.
  static const char* const kTables[] = {"players",     "progress", "sessions",       "legacy_sessions", "payments",
                                        "push_tokens", "ab_tests", "advertiser_ids", "performance",
                                        "rejected_requests"};
  for (const char* t : kTables) {
    if (table != t) continue;
    return FirstInt(Query(pool_.get(), (std::string("SELECT COUNT(*) FROM ") + t).c_str(), {})).value_or(-1);
  }
  return -1;
}

bool ServerStore::AddRejected(const RejectedRequest& r, std::int64_t keep) {
  return InTransaction(pool_.get(), [&](SqlConnection& c) {
    return c.Run("INSERT INTO rejected_requests (received_ms, endpoint, game_id, code, reason, remote) "
                 "VALUES (?, ?, ?, ?, ?, ?)",
                 {r.receivedMs, r.endpoint, std::int64_t{r.gameId}, std::int64_t{r.code}, r.reason, r.remote}) &&
           c.Run("DELETE FROM rejected_requests WHERE id <= (SELECT MAX(id) FROM rejected_requests) - ?",
                 {keep});
  });
}

std::vector<RejectedRequest> ServerStore::LastRejected(int count) {
  std::vector<RejectedRequest> out;
  for (const SqlRow& r : Query(pool_.get(),
                               "SELECT received_ms, endpoint, game_id, code, reason, remote FROM rejected_requests "
                               "ORDER BY id DESC LIMIT ?",
                               {std::int64_t{count}}))
    out.push_back({IntOf(r[0]), r[1].value_or(""), static_cast<std::int32_t>(IntOf(r[2])),
                   static_cast<std::int32_t>(IntOf(r[3])), r[4].value_or(""), r[5].value_or("")});
  return out;
}

StoreFigures ServerStore::Figures() {
  StoreFigures f;
  ConnectionPool* pool = pool_.get();
  f.players = FirstInt(Query(pool, "SELECT COUNT(*) FROM players", {})).value_or(0);
  for (const SqlRow& r :
       Query(pool, "SELECT created_ms / 86400000, COUNT(*) FROM players GROUP BY created_ms / 86400000 ORDER BY 1", {}))
    f.playersPerDay.emplace_back(IntOf(r[0]), IntOf(r[1]));
  // Level steps are "L" and digits; any other name is somebody else's step.
  for (const SqlRow& r : Query(pool,
                               "SELECT player_id, step_name, status, step_count, step_duration FROM progress "
                               "WHERE step_name LIKE 'L%' ORDER BY player_id, step_name, status",
                               {})) {
    const std::string name = r[1].value_or("");
    if (name.size() < 2 || name.size() > 10 || name[0] != 'L' ||
        name.find_first_not_of("0123456789", 1) != std::string::npos)
      continue;
    f.levelSteps.push_back({IntOf(r[0]), std::atoi(name.c_str() + 1), static_cast<std::int32_t>(IntOf(r[2])),
                            IntOf(r[3]), IntOf(r[4])});
  }
  for (const SqlRow& r : Query(pool, "SELECT duration, impression_data FROM sessions ORDER BY rowid", {}))
    f.sessions.push_back({IntOf(r[0]), r[1].value_or("")});
  for (const SqlRow& r :
       Query(pool, "SELECT duration, rewarded, interstitial, banner FROM legacy_sessions ORDER BY rowid", {}))
    f.legacySessions.push_back({IntOf(r[0]), IntOf(r[1]), IntOf(r[2]), IntOf(r[3])});
  for (const SqlRow& r : Query(pool,
                               "SELECT device_model, device_os, quality_setting, initial_fps, final_fps, received_ms "
                               "FROM performance ORDER BY rowid",
                               {}))
    f.performance.push_back({{r[0].value_or(""), r[1].value_or(""), static_cast<std::int32_t>(IntOf(r[2])),
                              static_cast<std::int32_t>(IntOf(r[3])), static_cast<std::int32_t>(IntOf(r[4]))},
                             IntOf(r[5])});
  for (const SqlRow& r : Query(pool,
                               "SELECT ab_test_id, ab_test_group, COUNT(*) FROM ab_tests GROUP BY ab_test_id, "
                               "ab_test_group ORDER BY ab_test_id, ab_test_group",
                               {}))
    f.abGroups.push_back({static_cast<std::int32_t>(IntOf(r[0])), static_cast<std::int32_t>(IntOf(r[1])), IntOf(r[2])});
  f.payments = FirstInt(Query(pool, "SELECT COUNT(*) FROM payments", {})).value_or(0);
  f.subscriptions = FirstInt(Query(pool, "SELECT COUNT(*) FROM payments WHERE is_subscription = 1", {})).value_or(0);
  f.pushTokens = FirstInt(Query(pool, "SELECT COUNT(*) FROM push_tokens", {})).value_or(0);
  f.advertiserIds = FirstInt(Query(pool, "SELECT COUNT(*) FROM advertiser_ids", {})).value_or(0);
  f.rejected = FirstInt(Query(pool, "SELECT COUNT(*) FROM rejected_requests", {})).value_or(0);
  return f;
}

}  // namespace gmserver
