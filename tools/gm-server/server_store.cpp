/*
 * Keeps players and what their devices report in SQLite, over one connection that a mutex shares
 * out between threads. The constructor opens the file and runs the schema; if either fails it
 * leaves the connection null, and later operations answer with false, zero, -1 or an empty result.
 * Writes of several rows or steps run inside InTransaction, single writes go through Write, and
 * reads mostly through Rows and TextOf, with the nested Statement doing the binding and stepping.
 * PlayerFor has to come before a write that names a player, because foreign keys are enforced.
 */
#include "tools/gm-server/server_store.h"

#include <sqlite3.h>

#include <chrono>

namespace gmserver {

namespace {

// Wall-clock time, so values stay comparable across restarts, though a clock adjustment can make a
// later row carry a smaller time.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Runs at every open. IF NOT EXISTS leaves existing tables as they are, so a column added here
// does not reach an old database file. Foreign key enforcement is a per-connection setting and has
// to be switched on each time. The UNIQUE and PRIMARY KEY constraints are what the ON CONFLICT
// clauses below refer to, so the two must change together; tables without such a key gain a row
// per report.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = FULL;
PRAGMA foreign_keys = ON;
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
)sql";

// Bound in place of a received time: read when the statement is bound, under the store's lock,
// so the times of rows follow the order they were written in.
struct ReceivedNow {};
// An empty tag: its type alone selects the Bind overload that reads the clock.
constexpr ReceivedNow kNow;

// Shared by PlayerFor, which runs it inside its transaction, and SetAdvertiserId, which runs it
// alone. "excluded" is the row the insert tried to add, so the newest id and time win.
constexpr const char* kUpsertAdvertiserId =
    "INSERT INTO advertiser_ids (player_id, advertiser_id, received_ms) VALUES (?, ?, ?) "
    "ON CONFLICT (player_id) DO UPDATE SET advertiser_id = excluded.advertiser_id, "
    "received_ms = excluded.received_ms";

}  // namespace

// A prepared statement with typed binds; finalised with its scope.
class ServerStore::Statement {
 public:
  // A failed prepare leaves ok_ false, which makes the binds do nothing and Run and Next return
  // false; callers need only check the final result.
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  // Finalising a null statement is a no-op, so a failed prepare needs no special case.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLite numbers parameters from 1, hence the increment before use. Binds must follow the order
  // of the question marks, and one failure sticks in ok_ through the rest of the chain.
  Statement& Bind(std::int64_t v) {
    ok_ = ok_ && sqlite3_bind_int64(stmt_, ++index_, v) == SQLITE_OK;
    return *this;
  }
  Statement& Bind(const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away before the statement
    // runs. The explicit length keeps any embedded zero bytes.
    ok_ = ok_ && sqlite3_bind_text(stmt_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) ==
                     SQLITE_OK;
    return *this;
  }
  Statement& Bind(const std::optional<std::string>& v) {
    if (v) return Bind(*v);
    // An absent value still takes up its parameter, so the values after it stay aligned.
    ok_ = ok_ && sqlite3_bind_null(stmt_, ++index_) == SQLITE_OK;
    return *this;
  }
  Statement& Bind(ReceivedNow) { return Bind(NowMs()); }
  // Binds every value in order.
  template <typename... Values>
  Statement& BindAll(const Values&... values) {
    (Bind(values), ...);
    return *this;
  }
  // Runs to completion; true on success.
  bool Run() {
    if (!ok_) return false;
    int rc;
    // Rows are stepped over and dropped. Only SQLITE_DONE counts as success, which includes an
    // insert skipped by DO NOTHING and an update that matched no row.
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
  }
  // Runs once per item, bound afresh by bind(statement, item); false at the first failure.
  template <typename Item, typename BindItem>
  bool RunEach(const std::vector<Item>& items, BindItem bind) {
    // An empty list runs nothing and succeeds.
    for (const Item& item : items) {
      Reset();
      bind(*this, item);
      if (!Run()) return false;
    }
    return true;
  }
  // Steps once; true while a row is there.
  bool Next() { return ok_ && sqlite3_step(stmt_) == SQLITE_ROW; }
  // Result columns count from 0, unlike parameters. A NULL reads as 0.
  std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) const {
    // The text is fetched before its byte count because the fetch may convert the value and change
    // its size. NULL becomes an empty string, so a caller that must tell the two apart has to ask
    // in the SQL, as Payments does.
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }
  // Rewinds for another run with new binds.
  void Reset() {
    // SQLite refuses new binds on a statement that has been stepped until it is reset. ok_ is
    // deliberately not restored here, so an earlier prepare or bind failure still counts.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    index_ = 0;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int index_ = 0;
  bool ok_ = false;
};

ServerStore::ServerStore(const std::filesystem::path& file) {
  const std::string name = file.string();
  // SQLite normally hands back a connection even when opening fails. It holds the error text, so
  // the message is copied before the close, and it must still be closed.
  if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    error_ = "cannot open database " + name + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // Lets a statement wait up to 2000 ms for a lock held by another connection before it fails as
  // busy. Set ahead of the schema, which may need that wait too.
  sqlite3_busy_timeout(db_, 2000);
  char* message = nullptr;
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    // The message belongs to SQLite: it is copied into error_ first, then released with
    // sqlite3_free, which accepts null.
    error_ = "cannot create the schema in " + name + ": " + (message ? message : "unknown error");
    sqlite3_free(message);
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

// Closing a null connection does nothing, so this also suits a store whose constructor failed.
ServerStore::~ServerStore() { sqlite3_close(db_); }

bool ServerStore::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
// IMMEDIATE takes the write lock at the start. Waiting for another writer then happens here,
// before any work is done, and not halfway through when a read has to become a write.
bool ServerStore::Begin() { return Exec("BEGIN IMMEDIATE"); }
bool ServerStore::Commit() { return Exec("COMMIT"); }
// The result is dropped: after some errors SQLite has already rolled back by itself, and this
// statement then merely fails.
void ServerStore::Rollback() { Exec("ROLLBACK"); }

template <typename Body>
bool ServerStore::InTransaction(Body body) {
  // Held from BEGIN to COMMIT, since on a shared connection another thread's statement would
  // otherwise join this transaction. The mutex is not recursive, so body must not call a method
  // that locks it.
  std::lock_guard lock(mutex_);
  if (!db_ || !Begin()) return false;
  // Statements made inside body are finalised when it returns, before COMMIT. A COMMIT that fails
  // can leave the transaction open, so that case is rolled back too.
  if (!body() || !Commit()) {
    Rollback();
    return false;
  }
  return true;
}

template <typename... Values>
bool ServerStore::Write(const char* sql, const Values&... values) {
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  // Outside an explicit transaction SQLite commits a single statement by itself. Declared after
  // the lock, the statement is finalised before the mutex is released.
  Statement s(db_, sql);
  return s.BindAll(values...).Run();
}

template <typename Row, typename ReadRow>
std::vector<Row> ServerStore::Rows(const char* sql, std::int64_t key, ReadRow read) {
  // The lock covers the read callback as well, so read must take its values from the statement and
  // not call back into the store.
  std::lock_guard lock(mutex_);
  std::vector<Row> out;
  if (!db_) return out;
  Statement s(db_, sql);
  s.Bind(key);
  while (s.Next()) out.push_back(read(s));
  return out;
}

std::optional<std::string> ServerStore::TextOf(const char* sql, std::int64_t key) {
  std::lock_guard lock(mutex_);
  if (!db_) return std::nullopt;
  Statement s(db_, sql);
  if (!s.Bind(key).Next()) return std::nullopt;
  return s.Text(0);
}

std::int64_t ServerStore::PlayerFor(std::int32_t gameId, const DeviceFacts& d) {
  // Zero can stand for failure because SQLite hands out ids from 1 here.
  std::int64_t id = 0;
  const bool stored = InTransaction([&] {
    // Read once, so a new player's created and last-seen times are equal.
    const std::int64_t now = NowMs();
    // The insert makes the row only on first sight, the update then refreshes the facts for new
    // and known devices alike, and the select fetches the id, which an insert that did nothing
    // could not supply. A first call thus goes from handshake_count 0 to 1, and a second skips the
    // insert and reaches 2.
    Statement insert(db_,
                     "INSERT INTO players (game_id, device_id, created_ms, last_seen_ms) VALUES (?, ?, ?, ?) "
                     "ON CONFLICT (game_id, device_id) DO NOTHING");
    Statement update(db_,
                     "UPDATE players SET platform = ?, environment = ?, user_age = ?, lang = ?, device_model = ?, "
                     "device_os = ?, client_version = ?, last_seen_ms = ?, handshake_count = handshake_count + 1 "
                     "WHERE game_id = ? AND device_id = ?");
    Statement select(db_, "SELECT id FROM players WHERE game_id = ? AND device_id = ?");
    bool ok = insert.BindAll(gameId, d.deviceId, now, now).Run();
    ok = ok && update
                   .BindAll(d.platform, d.environment, d.userAge, d.lang, d.deviceModel, d.deviceOs, d.clientVersion,
                            now, gameId, d.deviceId)
                   .Run();
    if (ok && select.BindAll(gameId, d.deviceId).Next()) id = select.Int(0);
    // A missing or empty advertising id leaves the stored one in place. If the write fails, id
    // goes back to 0 and the whole handshake is rolled back.
    if (id != 0 && d.advertiserId && !d.advertiserId->empty()) {
      Statement ad(db_, kUpsertAdvertiserId);
      if (!ad.BindAll(id, *d.advertiserId, now).Run()) id = 0;
    }
    return id != 0;
  });
  // COMMIT can fail after id was set; that id would name a row that was rolled back, so it is not
  // returned.
  return stored ? id : 0;
}

// A database failure also gives false, the same answer as for a player of another game.
bool ServerStore::PlayerBelongsTo(std::int64_t playerId, std::int32_t gameId) {
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  Statement s(db_, "SELECT 1 FROM players WHERE id = ? AND game_id = ?");
  return s.BindAll(playerId, gameId).Next();
}

bool ServerStore::AddProgress(std::int64_t playerId, const std::vector<ProgressStep>& steps) {
  return InTransaction([&] {
    // Stored totals of 2 steps and duration 30, plus a report of 3 and 10, give 5 and 40. A
    // different status has a row of its own, and repeats within one batch add up.
    Statement s(db_,
                "INSERT INTO progress (player_id, step_name, status, step_count, step_duration) "
                "VALUES (?, ?, ?, ?, ?) ON CONFLICT (player_id, step_name, status) DO UPDATE SET "
                "step_count = step_count + excluded.step_count, "
                "step_duration = step_duration + excluded.step_duration");
    return s.RunEach(steps, [&](Statement& st, const ProgressStep& p) {
      st.BindAll(playerId, p.stepName, p.status, p.stepCount, p.stepDuration);
    });
  });
}

std::vector<ProgressStep> ServerStore::Progress(std::int64_t playerId) {
  return Rows<ProgressStep>("SELECT step_name, step_count, step_duration, status FROM progress WHERE player_id = ? "
                            "ORDER BY step_name, status",
                            playerId, [](const Statement& s) {
                              // The SELECT lists its columns in the order of ProgressStep's
                              // fields; this aggregate depends on both staying in step.
                              return ProgressStep{s.Text(0), s.Int(1), s.Int(2), static_cast<std::int32_t>(s.Int(3))};
                            });
}

bool ServerStore::AddSessions(std::int32_t gameId, std::int64_t playerId, const std::vector<SessionRecord>& sessions) {
  return InTransaction([&] {
    // The key is unique per game, not per player: a repeated key is skipped even if another player
    // sent it first, and the call still succeeds. A client can therefore resend a batch without
    // creating duplicates.
    Statement s(db_,
                "INSERT INTO sessions (game_id, session_key, player_id, duration, impression_data, received_ms) "
                "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (game_id, session_key) DO NOTHING");
    // One time for the whole batch: its sessions read back in the order they were sent.
    const std::int64_t now = NowMs();
    return s.RunEach(sessions, [&](Statement& st, const SessionRecord& r) {
      st.BindAll(gameId, r.key, playerId, r.duration, r.impressionData, now);
    });
  });
}

bool ServerStore::ConfirmSessions(std::int32_t gameId, const std::vector<std::string>& keys) {
  return InTransaction([&] {
    // Confirming again changes nothing, so a repeated confirmation is harmless.
    Statement s(db_, "UPDATE sessions SET confirmed = 1 WHERE game_id = ? AND session_key = ?");
    return s.RunEach(keys, [&](Statement& st, const std::string& k) { st.BindAll(gameId, k); });
  });
}

std::int64_t ServerStore::SessionCount(std::int64_t playerId, bool confirmedOnly) {
  std::lock_guard lock(mutex_);
  if (!db_) return 0;
  // confirmed holds 0 or 1, so one query serves both counts: a bound 1 matches only confirmed
  // rows, a bound 0 matches all of the player's rows.
  Statement s(db_, "SELECT COUNT(*) FROM sessions WHERE player_id = ? AND confirmed >= ?");
  return s.BindAll(playerId, confirmedOnly ? 1 : 0).Next() ? s.Int(0) : 0;
}

std::vector<SessionRecord> ServerStore::Sessions(std::int64_t playerId) {
  // Sessions of one batch share a received_ms; rowid breaks the tie in insertion order.
  return Rows<SessionRecord>("SELECT session_key, duration, impression_data, confirmed FROM sessions "
                             "WHERE player_id = ? ORDER BY received_ms, rowid",
                             playerId, [](const Statement& s) {
                               return SessionRecord{s.Text(0), s.Int(1), s.Text(2), s.Int(3) != 0};
                             });
}

std::vector<PaymentRecord> ServerStore::Payments(std::int64_t playerId) {
  // The two IS NULL columns, 5 and 6, keep an absent price or currency distinct from an empty one,
  // which Text alone would merge.
  return Rows<PaymentRecord>(
      "SELECT is_subscription, receipt, price, currency, user_initiated, price IS NULL, currency IS NULL "
      "FROM payments WHERE player_id = ? ORDER BY rowid",
      playerId, [](const Statement& s) {
        PaymentRecord p;
        p.isSubscription = s.Int(0) != 0;
        p.receipt = s.Text(1);
        if (!s.Int(5)) p.price = s.Text(2);
        if (!s.Int(6)) p.currency = s.Text(3);
        p.userInitiated = s.Int(4) != 0;
        return p;
      });
}

std::optional<std::string> ServerStore::PushToken(std::int64_t playerId) {
  return TextOf("SELECT token FROM push_tokens WHERE player_id = ?", playerId);
}

std::optional<std::string> ServerStore::AdvertiserId(std::int64_t playerId) {
  return TextOf("SELECT advertiser_id FROM advertiser_ids WHERE player_id = ?", playerId);
}

std::vector<PerformanceRecord> ServerStore::Performance(std::int32_t gameId) {
  return Rows<PerformanceRecord>(
      "SELECT device_model, device_os, quality_setting, initial_fps, final_fps FROM performance "
      "WHERE game_id = ? ORDER BY rowid",
      gameId, [](const Statement& s) {
        return PerformanceRecord{s.Text(0), s.Text(1), static_cast<std::int32_t>(s.Int(2)),
                                 static_cast<std::int32_t>(s.Int(3)), static_cast<std::int32_t>(s.Int(4))};
      });
}

// A plain insert with no key to compare against: each call adds a row.
bool ServerStore::AddLegacySession(std::int64_t playerId, std::int64_t duration, std::int64_t rewarded,
                                   std::int64_t interstitial, std::int64_t banner) {
  return Write("INSERT INTO legacy_sessions (player_id, duration, rewarded, interstitial, banner, received_ms) "
               "VALUES (?, ?, ?, ?, ?, ?)",
               playerId, duration, rewarded, interstitial, banner, kNow);
}

// An absent price or currency is stored as NULL, and Payments turns it back into nullopt.
bool ServerStore::AddPayment(std::int64_t playerId, const PaymentRecord& p) {
  return Write("INSERT INTO payments (player_id, is_subscription, receipt, price, currency, user_initiated, "
               "received_ms) VALUES (?, ?, ?, ?, ?, ?, ?)",
               playerId, p.isSubscription ? 1 : 0, p.receipt, p.price, p.currency, p.userInitiated ? 1 : 0, kNow);
}

// player_id is the primary key, so a player has one token and a new one replaces it. An id not in
// players breaks the foreign key and gives false.
bool ServerStore::SetPushToken(std::int64_t playerId, const std::string& token) {
  return Write("INSERT INTO push_tokens (player_id, token, received_ms) VALUES (?, ?, ?) ON CONFLICT (player_id) "
               "DO UPDATE SET token = excluded.token, received_ms = excluded.received_ms",
               playerId, token, kNow);
}

// Keeps just the latest assignment; an earlier one is overwritten together with its time.
bool ServerStore::SetAbTest(std::int64_t playerId, std::int32_t abTestId, std::int32_t abTestGroup) {
  return Write("INSERT INTO ab_tests (player_id, ab_test_id, ab_test_group, received_ms) VALUES (?, ?, ?, ?) "
               "ON CONFLICT (player_id) DO UPDATE SET ab_test_id = excluded.ab_test_id, "
               "ab_test_group = excluded.ab_test_group, received_ms = excluded.received_ms",
               playerId, abTestId, abTestGroup, kNow);
}

// PlayerFor cannot call this for its own update, since it already holds the mutex that Write
// locks.
bool ServerStore::SetAdvertiserId(std::int64_t playerId, const std::string& advertiserId) {
  return Write(kUpsertAdvertiserId, playerId, advertiserId, kNow);
}

// Tied to a game and a device model, with no player id, so it needs no earlier PlayerFor call.
bool ServerStore::AddPerformance(std::int32_t gameId, const PerformanceRecord& r) {
  return Write("INSERT INTO performance (game_id, device_model, device_os, quality_setting, initial_fps, final_fps, "
               "received_ms) VALUES (?, ?, ?, ?, ?, ?, ?)",
               gameId, r.deviceModel, r.deviceOs, r.qualitySetting, r.initialFps, r.finalFps, kNow);
}

std::int64_t ServerStore::RowCount(const std::string& table) {
  // Table names cannot be bound, so only the store's own names are accepted.
  static const char* const kTables[] = {"players",      "progress", "sessions",       "legacy_sessions",
                                        "payments",     "push_tokens", "ab_tests",    "advertiser_ids",
                                        "performance"};
  for (const char* t : kTables) {
    // The SQL is built from t, the matching entry of kTables, and not from the argument. An
    // unlisted name falls through to -1 without touching the lock or the database.
    if (table != t) continue;
    std::lock_guard lock(mutex_);
    if (!db_) return -1;
    Statement s(db_, (std::string("SELECT COUNT(*) FROM ") + t).c_str());
    return s.Next() ? s.Int(0) : -1;
  }
  return -1;
}

}  // namespace gmserver
