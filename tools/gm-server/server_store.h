#pragma once
// The development backend's database: SQLite (one file, the default) or PostgreSQL (several
// servers may share one). Every statement is prepared with bound parameters; nothing received
// from a client is ever spliced into SQL text. All state is in the database: ids come from it,
// keys are unique by constraint and totals are added in the statement that stores them, so
// servers sharing a database never lose or double a record.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gmserver {

struct ProgressStep {
  std::string stepName;
  std::int64_t stepCount = 0;
  std::int64_t stepDuration = 0;
  std::int32_t status = 0;
  bool operator==(const ProgressStep&) const = default;
};

struct SessionRecord {
  std::string key;
  std::int64_t duration = 0;
  std::string impressionData;
  bool confirmed = false;  // read back only; a stored record starts unconfirmed
};

struct PaymentRecord {
  bool isSubscription = false;
  std::string receipt;
  std::optional<std::string> price;
  std::optional<std::string> currency;
  bool userInitiated = false;
};

struct DeviceFacts {
  std::string deviceId;
  std::int32_t platform = 0;
  std::int32_t environment = 0;
  std::int32_t userAge = 0;
  std::string lang;
  std::string deviceModel;
  std::string deviceOs;
  std::string clientVersion;
  std::optional<std::string> advertiserId;
};

struct PerformanceRecord {
  std::string deviceModel;
  std::string deviceOs;
  std::int32_t qualitySetting = 0;
  std::int32_t initialFps = 0;
  std::int32_t finalFps = 0;
};

// A request refused by the common frame or its endpoint's checks: what, when and why, never the
// fields' content.
struct RejectedRequest {
  std::int64_t receivedMs = 0;  // milliseconds since 1970
  std::string endpoint;
  std::int32_t gameId = 0;      // as given; 0 when none could be read
  std::int32_t code = 0;        // the "ServerReturnCode" answered
  std::string reason;
  std::string remote;           // the client's address
};

// What the dashboard's figures are made from, as the store holds it.
struct StoreFigures {
  struct LevelStep {
    std::int64_t playerId = 0;
    int level = 0;  // from the step name "L007"
    std::int32_t status = 0;
    std::int64_t count = 0;
    std::int64_t seconds = 0;
  };
  struct Session {
    std::int64_t seconds = 0;
    std::string impressionData;  // as the client sent it
  };
  struct LegacySession {
    std::int64_t seconds = 0, rewarded = 0, interstitial = 0, banner = 0;
  };
  struct Performance {
    PerformanceRecord record;
    std::int64_t receivedMs = 0;
  };
  struct AbGroup {
    std::int32_t abTestId = 0, abTestGroup = 0;
    std::int64_t players = 0;
  };
  std::int64_t players = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> playersPerDay;  // (days since 1970, new players), UTC
  std::vector<LevelStep> levelSteps;  // by player, level, status
  std::vector<Session> sessions;
  std::vector<LegacySession> legacySessions;
  std::vector<Performance> performance;  // in the order received
  std::vector<AbGroup> abGroups;
  std::int64_t payments = 0, subscriptions = 0, pushTokens = 0, advertiserIds = 0, rejected = 0;
};

class SqlConnection;
class ConnectionPool;

// Which database a store is on.
enum class StoreKind { Sqlite, Postgres };

class ServerStore {
 public:
  // A SQLite file (created when needed; ":memory:" for a private one).
  explicit ServerStore(const std::filesystem::path& file);
  // `connections` connections to the PostgreSQL database at `url` (which must exist).
  ServerStore(StoreKind kind, const std::string& target, int connections);
  ~ServerStore();
  ServerStore(const ServerStore&) = delete;
  ServerStore& operator=(const ServerStore&) = delete;

  // "sqlite:PATH", a bare PATH, or "postgresql://..." (also "postgres://"), with `connections`
  // connections for PostgreSQL (SQLite keeps one). Never null: ok() says whether it opened.
  static std::shared_ptr<ServerStore> Open(const std::string& db, int connections);

  // False when the database could not be opened or migrated; error() says why (never a password).
  bool ok() const { return pool_ != nullptr; }
  const std::string& error() const { return error_; }
  StoreKind kind() const { return kind_; }
  // True when the database answers a query now.
  bool Healthy();
  // The newest migration applied; 0 when none.
  int SchemaVersion();

  // The stable player id of (game, device), made on first sight; 0 on a database failure.
  std::int64_t PlayerFor(std::int32_t gameId, const DeviceFacts& device);
  // True when the player exists and belongs to the game.
  bool PlayerBelongsTo(std::int64_t playerId, std::int32_t gameId);

  // Adds the steps to the player's totals per (step name, status), all or nothing.
  bool AddProgress(std::int64_t playerId, const std::vector<ProgressStep>& steps);
  // The player's totals, ordered by step name and status.
  std::vector<ProgressStep> Progress(std::int64_t playerId);

  // Stores session records; a key already stored for the game is kept as it was. All or nothing.
  bool AddSessions(std::int32_t gameId, std::int64_t playerId, const std::vector<SessionRecord>& sessions);
  // Marks the game's sessions with these keys as confirmed; unknown keys are ignored.
  bool ConfirmSessions(std::int32_t gameId, const std::vector<std::string>& keys);
  // Number of stored sessions of the player, and of those confirmed.
  std::int64_t SessionCount(std::int64_t playerId, bool confirmedOnly);
  // The player's stored sessions in the order received.
  std::vector<SessionRecord> Sessions(std::int64_t playerId);
  bool AddLegacySession(std::int64_t playerId, std::int64_t duration, std::int64_t rewarded, std::int64_t interstitial,
                        std::int64_t banner);

  bool AddPayment(std::int64_t playerId, const PaymentRecord& payment);
  bool SetPushToken(std::int64_t playerId, const std::string& token);
  bool SetAbTest(std::int64_t playerId, std::int32_t abTestId, std::int32_t abTestGroup);
  bool SetAdvertiserId(std::int64_t playerId, const std::string& advertiserId);
  bool AddPerformance(std::int32_t gameId, const PerformanceRecord& record);
  // What a player's reports left: payments in the order received, the last push token and
  // advertising id (nullopt when none came).
  std::vector<PaymentRecord> Payments(std::int64_t playerId);
  std::optional<std::string> PushToken(std::int64_t playerId);
  std::optional<std::string> AdvertiserId(std::int64_t playerId);
  // The game's performance reports in the order received.
  std::vector<PerformanceRecord> Performance(std::int32_t gameId);
  // Rows in a table of this store ("payments", "performance", ...); -1 for an unknown table.
  std::int64_t RowCount(const std::string& table);
  // The id of the player of (game, device) without making one; 0 when there is none.
  std::int64_t FindPlayer(std::int32_t gameId, const std::string& deviceId);

  // Keeps a rejected request, and only the newest `keep` of them: a client that keeps sending bad
  // requests cannot fill the disk.
  bool AddRejected(const RejectedRequest& request, std::int64_t keep = 1000);
  // The newest `count` rejected requests, newest first.
  std::vector<RejectedRequest> LastRejected(int count);
  // Everything the dashboard shows, of all games.
  StoreFigures Figures();

 private:
  void Migrate();

  StoreKind kind_;
  std::unique_ptr<ConnectionPool> pool_;
  std::string error_;
};

// `db` with any password in it replaced by "***", for logs and errors.
std::string MaskDbPassword(const std::string& db);

}  // namespace gmserver
