#include "tools/gm-server/gm_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/core/test_process_memory.h"
#include "engine/net/http_client.h"
#include "engine/storage/test_temp_dir.h"
#include "sdk/gm/secret_key_file.h"
#include "tools/gm-server/test_database.h"

namespace gmserver {
namespace {

using nlohmann::json;
using Form = httplib::Params;

// The '+', '&' and '=' have meanings of their own in a URL-encoded form, so the key matches only
// if it is escaped by the client and unescaped by the server.
constexpr const char* kKey = "k3y-With+Odd&Chars=";

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// the mode changes. Setting the mode with chmod gives exactly the bits asked for, whatever the
// umask of the process.
void WriteFile(const std::filesystem::path& p, const std::string& text, mode_t mode) {
  std::ofstream(p) << text;
  ::chmod(p.c_str(), mode);
}

using Clock = std::chrono::steady_clock;

// A plain TCP connection to the server under test, for requests no HTTP client would make.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Close();
  }
  ~RawConnection() { Close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Sends all of `bytes`; false when the server closed the connection first.
  bool Send(const std::string& bytes) {
    for (std::size_t sent = 0; ok() && sent < bytes.size();) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return ok();
  }
  // True when an answer (or the close) is waiting to be read.
  bool Readable(int waitMs = 0) {
    pollfd p{fd_, POLLIN, 0};
    return ok() && ::poll(&p, 1, waitMs) == 1;
  }
  // The status code of the answer that arrives within `waitMs`; 0 for none or a close.
  int ReadStatus(int waitMs) {
    std::string head;
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (head.find("\r\n") == std::string::npos && Clock::now() < end) {
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (!Readable(left)) break;
      char buf[512];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    if (head.rfind("HTTP/1.1 ", 0) != 0 || head.size() < 12) return 0;
    return std::atoi(head.c_str() + 9);
  }
  // True when the server ends the connection within `waitMs` (what it sends first is dropped).
  bool ClosedWithin(int waitMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (Clock::now() < end) {
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (!Readable(left)) return false;
      char buf[512];
      if (::recv(fd_, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
  }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// The URL-encoded text of a form, as a client would send it.
std::string Encode(const Form& form) { return httplib::detail::params_to_query_str(form); }

// One POST with the given framing headers (each ending in CRLF) and body.
std::string RawPost(const std::string& path, const std::string& headers, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
         headers + "\r\n" + body;
}

long PeakKb() { return engine::testing::ProcessMemoryKb(::getpid(), "VmHWM"); }

// Sets this process's high-water mark of resident memory back to what it holds now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Every case runs on each store: SQLite and PostgreSQL.
class GmServerTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<testing::TestDatabase>(GetParam(), dir_.path());
    ASSERT_FALSE(db_->url().empty()) << db_->error();
    WriteFile(dir_.path() / "key", std::string(kKey) + "\n", 0600);
    WriteFile(dir_.path() / "gm.json", R"({"games": [{"gameId": 7, "secretKeyFile": "key",
        "abTestId": 3, "abTestGroup": 2, "qualitySetting": 6,
        "gameSettings": {"trackProgress": true, "minClientVersion": 1.5},
        "settings": {"idfaAuthorizationInterval": "5"}}]})",
              0644);
    StartServer();
  }
  void StartServer() {
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(LoadServerConfig(dir_.path() / "gm.json", "", config, error)) << error;
    store_ = ServerStore::Open(db_->url(), limits_.workers);
    ASSERT_TRUE(store_->ok()) << store_->error();
    GmServerDef def;
    def.port = 0;
    def.logRequests = logRequests_;
    def.limits = limits_;
    server_ = std::make_unique<GmServer>(std::move(config), store_, def);
    ASSERT_TRUE(server_->Start(error)) << error;
  }
  void StopServer() {
    server_.reset();
    store_.reset();
  }

  // A form with the common frame, then `own` fields.
  static Form Frame(std::initializer_list<std::pair<const std::string, std::string>> own,
                    const std::string& key = kKey) {
    // Form is a multimap, so emplace adds a second value beside an existing one and does not
    // replace it. To change a frame field a test must erase it first; leaving out the erase is how
    // a repeated field is made.
    Form f{{"clientApiVersion", "1.2"}, {"secretKey", key}, {"gameId", "7"}};
    for (const auto& p : own) f.emplace(p);
    return f;
  }
  // Only the device id varies, so two forms with the same argument stand for the same device
  // calling again.
  static Form InitForm(const std::string& device) {
    return Frame({{"platform", "0"},
                  {"environment", "3"},
                  {"deviceId", device},
                  {"userAge", "0"},
                  {"lang", "English"},
                  {"deviceModel", "Desktop"},
                  {"deviceOs", "Linux"},
                  {"clientVersion", "1.0"},
                  {"refSource", "NotIntegrated"},
                  {"adjustId", "NotIntegrated"}});
  }
  // A new client per request means a connection broken by one injected fault can't affect the next
  // request. The read timeout turns a hanging server into an empty Result, and must stay longer
  // than the delays the tests inject.
  httplib::Result Post(const std::string& endpoint, const Form& form) {
    httplib::Client client("127.0.0.1", server_->port());
    client.set_read_timeout(5, 0);
    return client.Post(("/tracker/" + endpoint).c_str(), form);
  }
  // The parsed answer of a request that must come back as HTTP 200.
  json Call(const std::string& endpoint, const Form& form) {
    httplib::Result r = Post(endpoint, form);
    EXPECT_TRUE(r) << endpoint;
    // The failure is already recorded; a null value lets the caller's comparisons fail as well,
    // where reading the empty Result would be undefined.
    if (!r) return json();
    EXPECT_EQ(r->status, 200) << endpoint;
    // With exceptions off, a body that is not JSON becomes a discarded value.
    return json::parse(r->body, nullptr, false);
  }
  // Creates the player on the first call for a device. The conversion to an integer throws if the
  // answer has no numeric "playerId", which ends the test as failed.
  std::int64_t Handshake(const std::string& device) { return Call("initialize", InitForm(device))["playerId"]; }

  engine::storage::testing::TempDir dir_;
  std::unique_ptr<testing::TestDatabase> db_;
  ConnectionLimits limits_;
  bool logRequests_ = false;
  std::shared_ptr<ServerStore> store_;
  std::unique_ptr<GmServer> server_;
};

TEST_P(GmServerTest, InitializeGivesAStablePlayerPerDeviceAndTheConfiguredAnswers) {
  const auto before = std::chrono::system_clock::now();
  json a = Call("initialize", InitForm("device-a"));
  ASSERT_EQ(a["ServerReturnCode"], 0);
  EXPECT_GT(a["playerId"].get<std::int64_t>(), 0);
  EXPECT_EQ(a["abTestId"], 3);
  EXPECT_EQ(a["abTestGroup"], 2);
  EXPECT_EQ(a["qualitySetting"], 6);
  // Settings travel as JSON text inside a string.
  ASSERT_TRUE(a["gameSettings"].is_string());
  EXPECT_EQ(json::parse(a["gameSettings"].get<std::string>())["minClientVersion"], 1.5);
  EXPECT_EQ(json::parse(a["settings"].get<std::string>())["idfaAuthorizationInterval"], "5");
  const auto ms = [](auto t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  EXPECT_GE(a["serverTime"].get<std::int64_t>(), ms(before));
  EXPECT_LE(a["serverTime"].get<std::int64_t>(), ms(std::chrono::system_clock::now()));

  EXPECT_EQ(Handshake("device-a"), a["playerId"]);
  EXPECT_NE(Handshake("device-b"), a["playerId"]);
  // The id survives a restart of the server on the same database.
  StopServer();
  StartServer();
  EXPECT_EQ(Handshake("device-a"), a["playerId"]);
}

TEST_P(GmServerTest, TheCommonFrameIsCheckedBeforeAnyWork) {
  const std::int64_t player = Handshake("device-a");
  const std::string p = std::to_string(player);
  struct Case {
    const char* what;
    std::string endpoint;
    Form form;
    int code;
  };
  Form noVersion = InitForm("x");
  noVersion.erase("clientApiVersion");
  Form twoKeys = InitForm("x");
  twoKeys.emplace("secretKey", "another");
  Form otherGame = InitForm("x");
  otherGame.erase("gameId");
  otherGame.emplace("gameId", "8");
  const Case cases[] = {
      {"wrong key", "initialize", [] {
         Form f = InitForm("x");
         f.erase("secretKey");
         f.emplace("secretKey", "k3y");
         return f;
       }(), ReturnCode::WrongSecretKey},
      {"key with a suffix", "updatePlayerPushAttributes",
       Frame({{"playerId", p}, {"pushToken", "t"}}, std::string(kKey) + "x"), ReturnCode::WrongSecretKey},
      {"no api version", "initialize", noVersion, ReturnCode::UnsupportedApiVersion},
      {"repeated key field", "initialize", twoKeys, ReturnCode::MalformedForm},
      {"unknown game", "initialize", otherGame, ReturnCode::UnknownGame},
      {"no device id", "initialize", Frame({{"platform", "0"}}), ReturnCode::MalformedForm},
      {"unknown player", "updatePlayerAdvertiserId", Frame({{"playerId", "999999"}, {"advertiserId", "a"}}),
       ReturnCode::UnknownPlayer},
      {"player id not a number", "updatePlayerAdvertiserId", Frame({{"playerId", p + "x"}, {"advertiserId", "a"}}),
       ReturnCode::MalformedForm},
      {"progress not an array", "updatePlayerProgress", Frame({{"playerId", p}, {"progress", "{\"a\":1}"}}),
       ReturnCode::MalformedForm},
      {"progress status 2", "updatePlayerProgress",
       Frame({{"playerId", p}, {"progress", R"([{"stepName":"L001","stepCount":1,"stepDuration":3,"status":2}])"}}),
       ReturnCode::MalformedForm},
      {"payment without receipt", "payment",
       Frame({{"playerId", p}, {"isSubscription", "0"}, {"receipt", ""}, {"userInitiated", "1"}}),
       ReturnCode::MalformedForm},
  };
  for (const Case& c : cases) {
    json answer = Call(c.endpoint, c.form);
    EXPECT_EQ(answer["ServerReturnCode"], c.code) << c.what;
  }
  EXPECT_EQ(store_->RowCount("players"), 1);
  EXPECT_TRUE(store_->Progress(player).empty());
}

TEST_P(GmServerTest, ProgressIsAggregatedPerStepAndStatusAndNamesAreStoredVerbatim) {
  const std::int64_t player = Handshake("device-a");
  const std::string p = std::to_string(player);
  const std::string odd = "L001'); DROP TABLE progress; --";
  json step1 = json::array({{{"stepName", "GameStart"}, {"stepCount", 1}, {"stepDuration", 12}, {"status", 1}},
                            {{"stepName", "L001"}, {"stepCount", 2}, {"stepDuration", 40}, {"status", 0}}});
  json step2 = json::array({{{"stepName", "L001"}, {"stepCount", 1}, {"stepDuration", 31}, {"status", 1}},
                            {{"stepName", "L001"}, {"stepCount", 1}, {"stepDuration", 5}, {"status", 0}},
                            {{"stepName", odd}, {"stepCount", 1}, {"stepDuration", 1}, {"status", 0}}});
  EXPECT_EQ(Call("updatePlayerProgress", Frame({{"playerId", p}, {"progress", step1.dump()}}))["ServerReturnCode"], 0);
  EXPECT_EQ(Call("updatePlayerProgress", Frame({{"playerId", p}, {"progress", step2.dump()}}))["ServerReturnCode"], 0);
  std::vector<ProgressStep> expected = {
      {"GameStart", 1, 12, 1}, {"L001", 3, 45, 0}, {"L001", 1, 31, 1}, {odd, 1, 1, 0}};
  EXPECT_EQ(store_->Progress(player), expected);
}

TEST_P(GmServerTest, ALargeProgressBatchIsAddedWhole) {
  const std::int64_t player = Handshake("device-a");
  const std::string p = std::to_string(player);
  // More steps than one statement takes, each twice in the batch, the batch sent twice.
  json batch = json::array();
  std::vector<ProgressStep> expected;
  for (int i = 0; i < 40; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "L%03d", i);
    for (int copy = 0; copy < 2; ++copy)
      batch.push_back({{"stepName", name}, {"stepCount", 1}, {"stepDuration", i}, {"status", 0}});
    expected.push_back({name, 4, 4 * i, 0});
  }
  for (int send = 0; send < 2; ++send)
    EXPECT_EQ(Call("updatePlayerProgress", Frame({{"playerId", p}, {"progress", batch.dump()}}))["ServerReturnCode"], 0);
  EXPECT_EQ(store_->Progress(player), expected);
}

TEST_P(GmServerTest, SessionsAreIdempotentOnTheirKeyAndConfirmedByKey) {
  const std::int64_t player = Handshake("device-a");
  const std::string p = std::to_string(player);
  const std::string k1 = p + "_100", k2 = p + "_130";
  json data = {{"impressionDataList",
                json::array({{{"k", k1}, {"d", 30}, {"i", "{}"}}, {{"k", k2}, {"d", 29}, {"i", "{}"}}})}};
  json answer = Call("updateSessionData", Frame({{"playerId", p}, {"sessionData", data.dump()}}));
  EXPECT_EQ(answer["ServerReturnCode"], 0);
  EXPECT_EQ(answer["Keys"], json::array({k1, k2}));
  // A resend after a lost answer stores nothing twice.
  Call("updateSessionData", Frame({{"playerId", p}, {"sessionData", data.dump()}}));
  EXPECT_EQ(store_->SessionCount(player, false), 2);
  EXPECT_EQ(Call("updateSessionDataSuccess", Frame({{"keys", k1 + "," + k2 + ",unknown"}}))["ServerReturnCode"], 0);
  EXPECT_EQ(store_->SessionCount(player, true), 2);
  const std::vector<SessionRecord> sessions = store_->Sessions(player);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].key, k1);
  EXPECT_EQ(sessions[1].duration, 29);
  EXPECT_TRUE(sessions[1].confirmed);
}

TEST_P(GmServerTest, AttributeReportsAreStored) {
  const std::int64_t player = Handshake("device-a");
  const std::string p = std::to_string(player);
  const std::pair<std::string, Form> calls[] = {
      {"payment", Frame({{"playerId", p}, {"isSubscription", "1"}, {"receipt", "r"}, {"price", "0.99"},
                         {"currency", "EUR"}, {"userInitiated", "1"}})},
      {"payment", Frame({{"playerId", p}, {"isSubscription", "0"}, {"receipt", "r2"}, {"userInitiated", "0"}})},
      {"updatePlayerPushAttributes", Frame({{"playerId", p}, {"pushToken", "tok"}})},
      {"updatePlayerAbTestAttributes", Frame({{"playerId", p}, {"abTestId", "4"}, {"abTestGroup", "1"}})},
      {"updatePlayerAdvertiserId", Frame({{"playerId", p}, {"advertiserId", "ad-1"}})},
      {"updateSession", Frame({{"playerId", p}, {"duration", "12"}, {"rewardedWatched", "0"},
                               {"interstitialWatched", "1"}, {"bannerWatched", "2"}})},
      {"performance", Frame({{"deviceModel", "Desktop"}, {"deviceOs", "Linux"}, {"qualitySetting", "6"},
                             {"initialFps", "-1"}, {"finalFps", "58"}})},
  };
  for (const auto& [endpoint, form] : calls) EXPECT_EQ(Call(endpoint, form)["ServerReturnCode"], 0) << endpoint;
  EXPECT_EQ(store_->RowCount("payments"), 2);
  EXPECT_EQ(store_->RowCount("push_tokens"), 1);
  EXPECT_EQ(store_->RowCount("ab_tests"), 1);
  EXPECT_EQ(store_->RowCount("advertiser_ids"), 1);
  EXPECT_EQ(store_->RowCount("legacy_sessions"), 1);
  EXPECT_EQ(store_->RowCount("performance"), 1);
  // What a look at the player's history shows.
  const std::vector<PaymentRecord> payments = store_->Payments(player);
  ASSERT_EQ(payments.size(), 2u);
  EXPECT_EQ(payments[0].price, "0.99");
  EXPECT_EQ(payments[0].currency, "EUR");
  EXPECT_TRUE(payments[0].isSubscription);
  EXPECT_EQ(payments[1].receipt, "r2");
  EXPECT_FALSE(payments[1].price);
  EXPECT_FALSE(payments[1].currency);
  EXPECT_EQ(store_->PushToken(player), "tok");
  EXPECT_EQ(store_->AdvertiserId(player), "ad-1");
  EXPECT_FALSE(store_->PushToken(player + 1));
  const std::vector<PerformanceRecord> perf = store_->Performance(7);
  ASSERT_EQ(perf.size(), 1u);
  EXPECT_EQ(perf[0].qualitySetting, 6);
  EXPECT_EQ(perf[0].initialFps, -1);
  EXPECT_EQ(perf[0].finalFps, 58);
}

TEST_P(GmServerTest, InjectedFaultsHitTheNextRequestsOfTheirEndpointOnly) {
  server_->InjectFault("initialize", FaultMode::Close, 1);
  server_->InjectFault("initialize", FaultMode::Http500, 1);
  server_->InjectFault("initialize", FaultMode::ReturnCodeMinusOne, 1);
  server_->InjectFault("initialize", FaultMode::Malformed, 1);
  server_->InjectFault("initialize", FaultMode::Delay, 1, 300);

  // A fault for one endpoint leaves the others alone.
  EXPECT_EQ(Call("updatePlayerAdvertiserId", Frame({{"playerId", "1"}, {"advertiserId", "a"}}))["ServerReturnCode"],
            ReturnCode::UnknownPlayer);

  httplib::Result closed = Post("initialize", InitForm("d"));
  EXPECT_TRUE(!closed || closed->body.size() < 64) << "a closed answer must not arrive whole";
  httplib::Result http500 = Post("initialize", InitForm("d"));
  ASSERT_TRUE(http500);
  EXPECT_EQ(http500->status, 500);
  EXPECT_EQ(Call("initialize", InitForm("d"))["ServerReturnCode"], -1);
  httplib::Result malformed = Post("initialize", InitForm("d"));
  ASSERT_TRUE(malformed);
  EXPECT_TRUE(json::parse(malformed->body, nullptr, false).is_discarded());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Call("initialize", InitForm("d"))["ServerReturnCode"], 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(Call("initialize", InitForm("d"))["ServerReturnCode"], 0);
  EXPECT_EQ(server_->RequestCount("initialize"), 6);
  // No faulted handshake made a player.
  EXPECT_EQ(store_->RowCount("players"), 1);
}

TEST_P(GmServerTest, HttpsModeServesTheSameEndpointsToAValidatingClient) {
  const std::string cert = (dir_.path() / "cert.pem").string(), key = (dir_.path() / "key.pem").string();
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost"
      " -addext subjectAltName=DNS:localhost -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make the test certificate";
  ServerConfig config;
  std::string error;
  ASSERT_TRUE(LoadServerConfig(dir_.path() / "gm.json", "", config, error)) << error;
  GmServerDef def;
  def.port = 0;
  def.logRequests = false;
  def.tlsCertFile = cert;
  def.tlsKeyFile = key;
  GmServer tls(std::move(config), store_, def);
  ASSERT_TRUE(tls.Start(error)) << error;
  EXPECT_EQ(tls.BaseUrl().rfind("https://", 0), 0u);

  // The game's own client, which trusts this certificate only because it is told to.
  engine::net::HttpClientDef clientDef;
  clientDef.extraCaBundleFile = cert;
  engine::net::HttpClient client(clientDef);
  engine::net::FormFields form;
  for (const auto& [name, value] : InitForm("tls-device")) form.Add(name, value);
  auto request = client.Post(
      {.url = "https://localhost:" + std::to_string(tls.port()) + "/tracker/initialize", .form = form, .timeoutSeconds = 5});
  for (int i = 0; i < 500 && !request->Done(); ++i) {
    client.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(request->Done());
  EXPECT_EQ(request->responseCode(), 200) << request->error();
  EXPECT_GT(json::parse(request->body(), nullptr, false).value("playerId", 0), 0);

  // Without being told, the client refuses the self-signed certificate.
  engine::net::HttpClient strict;
  auto refused = strict.Post(
      {.url = "https://localhost:" + std::to_string(tls.port()) + "/tracker/initialize", .form = form, .timeoutSeconds = 5});
  for (int i = 0; i < 500 && !refused->Done(); ++i) {
    strict.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(refused->errorKind(), engine::net::HttpError::Tls);
}

TEST_P(GmServerTest, FormBodiesAreTakenUpToTheOneMebibyteLimit) {
  const std::string p = std::to_string(Handshake("device-a"));
  const std::size_t limit = 1 << 20;
  struct Case {
    std::size_t tokenBytes;
    int status;
  };
  // The frame and the other fields take about a hundred bytes of the limit.
  const Case cases[] = {{9000, 200}, {limit / 2, 200}, {limit - 1000, 200}, {limit, 413}, {4 * limit, 413}};
  for (const Case& c : cases) {
    const std::string token(c.tokenBytes, 't');
    httplib::Result r = Post("updatePlayerPushAttributes", Frame({{"playerId", p}, {"pushToken", token}}));
    ASSERT_TRUE(r) << c.tokenBytes;
    EXPECT_EQ(r->status, c.status) << c.tokenBytes;
    if (c.status == 200) {
      EXPECT_EQ(json::parse(r->body, nullptr, false)["ServerReturnCode"], 0) << c.tokenBytes;
      EXPECT_EQ(store_->PushToken(std::stoll(p)).value_or("").size(), c.tokenBytes);
    }
  }
}

TEST_P(GmServerTest, OversizedBodiesAreRefusedWhileTheyArriveWithoutBeingHeld) {
  const std::string p = std::to_string(Handshake("device-a"));
  const std::size_t big = 64 << 20;  // far beyond the limit
  const std::string form = Encode(Frame({{"playerId", p}, {"pushToken", "t"}})) + "&pad=";
  // The big body compressed: zeros shrink a thousandfold.
  std::string gzipped;
  {
    httplib::detail::gzip_compressor gz;
    const std::string zeros(1 << 20, '0');
    auto sink = [&](const char* data, std::size_t n) {
      gzipped.append(data, n);
      return true;
    };
    ASSERT_TRUE(gz.compress(form.data(), form.size(), false, sink));
    for (std::size_t i = 0; i < big / zeros.size(); ++i) ASSERT_TRUE(gz.compress(zeros.data(), zeros.size(), false, sink));
    ASSERT_TRUE(gz.compress(nullptr, 0, true, sink));
  }
  ASSERT_LT(gzipped.size(), std::size_t{1} << 20);
  const std::string chunk = "10000\r\n" + std::string(0x10000, '0') + "\r\n";

  enum class Kind { DeclaredLength, Chunked, Gzip };
  for (Kind kind : {Kind::DeclaredLength, Kind::Chunked, Kind::Gzip}) {
    SCOPED_TRACE(static_cast<int>(kind));
    RawConnection c(server_->port());
    ASSERT_TRUE(c.ok());
    ResetPeak();
    const long before = PeakKb();
    int status = 0;
    std::size_t sent = 0;
    if (kind == Kind::DeclaredLength) {
      // Only the head: the answer must not wait for a body that is refused anyway.
      ASSERT_TRUE(c.Send(RawPost("/tracker/updatePlayerPushAttributes",
                                 "Content-Length: " + std::to_string(big) + "\r\n", "")));
      status = c.ReadStatus(3000);
    } else if (kind == Kind::Chunked) {
      ASSERT_TRUE(c.Send(RawPost("/tracker/updatePlayerPushAttributes", "Transfer-Encoding: chunked\r\n", "")));
      while (sent < big && !c.Readable() && c.Send(chunk)) sent += 0x10000;
      status = c.ReadStatus(3000);
      EXPECT_LT(sent, big) << "the whole body was taken in before the answer";
    } else {
      ASSERT_TRUE(c.Send(RawPost("/tracker/updatePlayerPushAttributes",
                                 "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzipped.size()) + "\r\n",
                                 gzipped)));
      status = c.ReadStatus(3000);
    }
    EXPECT_EQ(status, 413);
    EXPECT_LT(PeakKb() - before, 24 << 10) << "kB held while refusing the body";
  }
  // The refusals stored nothing, and the server still answers.
  EXPECT_FALSE(store_->PushToken(std::stoll(p)));
  EXPECT_EQ(Call("updatePlayerPushAttributes", Frame({{"playerId", p}, {"pushToken", "t"}}))["ServerReturnCode"], 0);
}

TEST_P(GmServerTest, BodyFramingThatCanBeReadTwoWaysIsRefused) {
  const std::string p = std::to_string(Handshake("device-a"));
  const std::string body = Encode(Frame({{"playerId", p}, {"pushToken", "t"}}));
  const std::string n = std::to_string(body.size());
  const std::string chunked = [&] {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
  }();
  struct Case {
    const char* what;
    std::string headers;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"plain length", "Content-Length: " + n + "\r\n", body, 200},
      {"chunked", "Transfer-Encoding: chunked\r\n", chunked, 200},
      {"the same length twice", "Content-Length: " + n + "\r\nContent-Length: " + n + "\r\n", body, 200},
      {"length not a number", "Content-Length: " + n + "x\r\n", body, 400},
      {"length with a sign", "Content-Length: +" + n + "\r\n", body, 400},
      {"empty length", "Content-Length: \r\n", body, 400},
      {"two lengths", "Content-Length: " + n + "\r\nContent-Length: 3\r\n", body, 400},
      {"two lengths in one", "Content-Length: " + n + ", 3\r\n", body, 400},
      {"length and chunked", "Content-Length: " + n + "\r\nTransfer-Encoding: chunked\r\n", chunked, 400},
      {"chunked and length", "Transfer-Encoding: chunked\r\nContent-Length: " + n + "\r\n", chunked, 400},
  };
  for (const Case& c : cases) {
    RawConnection conn(server_->port());
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn.Send(RawPost("/tracker/updatePlayerPushAttributes", c.headers, c.body))) << c.what;
    EXPECT_EQ(conn.ReadStatus(3000), c.status) << c.what;
  }
  EXPECT_EQ(store_->PushToken(std::stoll(p)), "t");
}

TEST_P(GmServerTest, TheSecretKeyCountsOnlyInTheFormBody) {
  Form noKey = InitForm("device-q");
  noKey.erase("secretKey");
  const std::string inUrl = "initialize?secretKey=" + httplib::detail::encode_query_param(kKey);
  struct Case {
    const char* what;
    std::string path;
    Form form;
  };
  const Case cases[] = {{"key only in the URL", inUrl, noKey}, {"key in the URL and the body", inUrl, InitForm("device-q")}};
  for (const Case& c : cases) EXPECT_EQ(Call(c.path, c.form)["ServerReturnCode"], ReturnCode::MalformedForm) << c.what;
  EXPECT_EQ(store_->RowCount("players"), 0);
}

TEST_P(GmServerTest, SlowAndIdleConnectionsDoNotKeepAValidRequestWaitingAndAreCutOff) {
  limits_.headSeconds = 2;
  limits_.idleSeconds = 2;
  StopServer();
  StartServer();
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2048 && files.rlim_max > files.rlim_cur) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2048);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  std::vector<std::unique_ptr<RawConnection>> slow, idle;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server_->port()));
    ASSERT_TRUE(slow.back()->ok());
    slow.back()->Send("POST /tracker/initialize HTTP/1.1\r\n");
  }
  for (int i = 0; i < 500; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server_->port()));
    ASSERT_TRUE(idle.back()->ok()) << i;
  }
  // One header line a second on each slow connection, for as long as the test needs them.
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (int line = 0; line < 10 && !done; ++line) {
      for (auto& c : slow) c->Send("X-Line-" + std::to_string(line) + ": 1\r\n");
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto start = Clock::now();
  httplib::Result r = Post("initialize", InitForm("device-busy"));
  const auto waited = Clock::now() - start;
  done = true;
  trickle.join();
  ASSERT_TRUE(r) << "no answer";
  EXPECT_EQ(r->status, 200);
  EXPECT_LT(waited, std::chrono::seconds(5));
  // A head that takes too long, and a connection that says nothing, are ended.
  EXPECT_TRUE(slow.front()->ClosedWithin(3000));
  EXPECT_TRUE(idle.back()->ClosedWithin(3000));
}

TEST_P(GmServerTest, RequestsSentBackToBackOnOneConnectionAreAllAnswered) {
  const std::string p = std::to_string(Handshake("device-a"));
  const std::string body = Encode(Frame({{"playerId", p}, {"pushToken", "t"}}));
  char size[16];
  std::snprintf(size, sizeof size, "%zx", body.size());
  const std::string plain = RawPost("/tracker/updatePlayerPushAttributes",
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
  const std::string chunked = RawPost("/tracker/updatePlayerPushAttributes", "Transfer-Encoding: chunked\r\n",
                                      std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n");
  RawConnection c(server_->port());
  ASSERT_TRUE(c.Send(plain + chunked + plain));
  std::string answers;
  for (int i = 0; i < 100 && c.Readable(3000); ++i) {
    char buf[4096];
    const ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
    if (n <= 0) break;
    answers.append(buf, static_cast<std::size_t>(n));
    std::size_t count = 0;
    for (std::size_t at = 0; (at = answers.find("\"ServerReturnCode\":0", at)) != std::string::npos; ++at) ++count;
    if (count == 3) break;
  }
  std::size_t ok = 0;
  for (std::size_t at = 0; (at = answers.find("HTTP/1.1 200 OK\r\n", at)) != std::string::npos; ++at) ++ok;
  EXPECT_EQ(ok, 3u) << answers;
  EXPECT_EQ(server_->RequestCount("updatePlayerPushAttributes"), 3);
}

TEST_P(GmServerTest, TwoServersOnOneDatabaseAgreeOnPlayersKeysAndTotals) {
  ServerConfig config;
  std::string error;
  ASSERT_TRUE(LoadServerConfig(dir_.path() / "gm.json", "", config, error)) << error;
  std::shared_ptr<ServerStore> otherStore = ServerStore::Open(db_->url(), limits_.workers);
  ASSERT_TRUE(otherStore->ok()) << otherStore->error();
  GmServerDef def;
  def.port = 0;
  def.logRequests = false;
  GmServer other(std::move(config), otherStore, def);
  ASSERT_TRUE(other.Start(error)) << error;
  const int ports[] = {server_->port(), other.port()};

  // Every thread makes the same device's first handshake, then adds to the same totals and sends
  // the same session keys, alternating between the servers.
  constexpr int kThreads = 8, kRounds = 12;
  const json step = json::array({{{"stepName", "L001"}, {"stepCount", 1}, {"stepDuration", 3}, {"status", 0}},
                                 {{"stepName", "GameStart"}, {"stepCount", 2}, {"stepDuration", 1}, {"status", 1}}});
  std::vector<std::int64_t> ids(kThreads, 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client clients[] = {httplib::Client("127.0.0.1", ports[0]), httplib::Client("127.0.0.1", ports[1])};
      auto post = [&](int round, const std::string& endpoint, const Form& form) {
        httplib::Result r = clients[(t + round) % 2].Post(("/tracker/" + endpoint).c_str(), form);
        json answer = r ? json::parse(r->body, nullptr, false) : json();
        if (!answer.is_object() || answer.value("ServerReturnCode", -99) != 0) ++failures;
        return answer;
      };
      ids[t] = post(0, "initialize", InitForm("shared-device")).value("playerId", std::int64_t{0});
      const std::string p = std::to_string(ids[t]);
      for (int round = 0; round < kRounds; ++round) {
        post(round, "updatePlayerProgress", Frame({{"playerId", p}, {"progress", step.dump()}}));
        const json data = {{"impressionDataList",
                            json::array({{{"k", "key-" + std::to_string(round)}, {"d", round}, {"i", "{}"}}})}};
        post(round, "updateSessionData", Frame({{"playerId", p}, {"sessionData", data.dump()}}));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  for (std::int64_t id : ids) EXPECT_EQ(id, ids[0]);
  EXPECT_EQ(store_->RowCount("players"), 1);
  const std::vector<ProgressStep> expected = {{"GameStart", 2 * kThreads * kRounds, kThreads * kRounds, 1},
                                              {"L001", kThreads * kRounds, 3 * kThreads * kRounds, 0}};
  EXPECT_EQ(otherStore->Progress(ids[0]), expected);
  EXPECT_EQ(store_->SessionCount(ids[0], false), kRounds);
}

TEST_P(GmServerTest, HealthSaysWhetherTheDatabaseAnswers) {
  httplib::Client client("127.0.0.1", server_->port());
  httplib::Result r = client.Get("/health");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(json::parse(r->body, nullptr, false)["status"], "ok");
}

TEST_P(GmServerTest, TheAccessLogIsOneJsonObjectPerRequestWithoutTheKey) {
  logRequests_ = true;
  StopServer();
  StartServer();
  const std::filesystem::path file = dir_.path() / "access.log";
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  const std::int64_t player = Handshake("device-log");
  Call("updatePlayerPushAttributes", Frame({{"playerId", std::to_string(player)}, {"pushToken", "t"}}, "wrong-key"));
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(fd);
  std::ifstream in(file);
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    lines.push_back(json::parse(line, nullptr, false));
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["endpoint"], "initialize");
  EXPECT_EQ(lines[0]["player"], player);
  EXPECT_EQ(lines[0]["code"], 0);
  EXPECT_EQ(lines[0]["remote"], "127.0.0.1");
  EXPECT_GE(lines[0]["ms"].get<double>(), 0);
  EXPECT_EQ(lines[1]["endpoint"], "updatePlayerPushAttributes");
  EXPECT_EQ(lines[1]["code"], ReturnCode::WrongSecretKey);
}

TEST_P(GmServerTest, MigrationsRunOnceAndKeepWhatIsStored) {
  EXPECT_EQ(store_->SchemaVersion(), 2);
  const std::int64_t player = Handshake("device-a");
  // A second server opening the same database, and a restart, find the schema made.
  std::shared_ptr<ServerStore> again = ServerStore::Open(db_->url(), 2);
  ASSERT_TRUE(again->ok()) << again->error();
  EXPECT_EQ(again->SchemaVersion(), 2);
  StopServer();
  StartServer();
  EXPECT_EQ(store_->SchemaVersion(), 2);
  EXPECT_EQ(Handshake("device-a"), player);
}

TEST_P(GmServerTest, StoppingAnswersTheRequestsAlreadyReadFirst) {
  limits_.workers = 1;
  StopServer();
  StartServer();
  const std::string p = std::to_string(Handshake("device-a"));
  // Two requests read while the one worker is busy with a slow first one.
  server_->InjectFault("updatePlayerPushAttributes", FaultMode::Delay, 2, 400);
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back([&, i] {
      const json a = Call("updatePlayerPushAttributes", Frame({{"playerId", p}, {"pushToken", "t" + std::to_string(i)}}));
      if (a.is_object() && a.value("ServerReturnCode", -99) == 0) ++answered;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  server_->Stop();
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(server_->RequestCount("updatePlayerPushAttributes"), 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, GmServerTest, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         testing::StoreName);

TEST(GmServerStoreTest, DatabaseAddressesAreShownWithoutTheirPassword) {
  struct Case {
    const char* db;
    const char* shown;
  };
  const Case cases[] = {
      {"postgresql://gm:s3cret@127.0.0.1:5432/gm", "postgresql://gm:***@127.0.0.1:5432/gm"},
      {"postgres://gm:p@ss@host/db?sslmode=disable", "postgres://gm:***@host/db?sslmode=disable"},
      {"postgresql://gm@127.0.0.1/gm?password=s3cret&sslmode=disable",
       "postgresql://gm@127.0.0.1/gm?password=***&sslmode=disable"},
      {"postgresql://127.0.0.1/gm", "postgresql://127.0.0.1/gm"},
      {"sqlite:/tmp/gm.sqlite", "sqlite:/tmp/gm.sqlite"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskDbPassword(c.db), c.shown) << c.db;
}

TEST(GmServerStoreTest, AMissingPostgresDatabaseIsNotMadeAndItsErrorHoldsNoPassword) {
  std::string url = testing::PostgresTestUrl();
  ASSERT_FALSE(url.empty()) << "GM_TEST_PG_URL names no PostgreSQL cluster (./test.sh starts one)";
  // postgresql://USER@HOST:PORT/NAME: the same cluster, another user's password, a database that is not there.
  const std::size_t at = url.find('@'), slash = url.rfind('/');
  ASSERT_NE(at, std::string::npos);
  url = url.substr(0, at) + ":hunter2" + url.substr(at, slash - at) + "/gm_no_such_database";
  std::shared_ptr<ServerStore> store = ServerStore::Open(url, 2);
  EXPECT_FALSE(store->ok());
  EXPECT_NE(store->error().find("gm_no_such_database"), std::string::npos) << store->error();
  EXPECT_EQ(store->error().find("hunter2"), std::string::npos) << store->error();
}

TEST(GmServerHostTest, PlainHttpListensOnlyWhereEveryAddressIsLoopback) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true},   {"127.8.9.10", true},         {"::1", true},
      {"localhost", true},   {"0x7f.1", true},             // inet_aton's forms of 127.0.0.1
      {"0.0.0.0", false},    {"::", false},                {"192.0.2.1", false},
      {"127.example.invalid", false},                      // a name, not an address: it may resolve anywhere
      {"", false},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ResolvesToLoopbackOnly(c.host, error), c.loopback) << c.host;
    EXPECT_EQ(error.empty(), c.loopback) << c.host << ": " << error;
  }
  // The server itself refuses such a host for plain HTTP, and accepts it with TLS.
  engine::storage::testing::TempDir dir;
  WriteFile(dir.path() / "key", std::string(kKey) + "\n", 0600);
  WriteFile(dir.path() / "gm.json", R"({"games": [{"gameId": 7, "secretKeyFile": "key"}]})", 0644);
  ServerConfig config;
  std::string error;
  ASSERT_TRUE(LoadServerConfig(dir.path() / "gm.json", "", config, error)) << error;
  GmServerDef def;
  def.host = "0.0.0.0";
  def.port = 0;
  GmServer server(config, std::make_shared<ServerStore>(dir.path() / "gm.sqlite"), def);
  EXPECT_FALSE(server.Start(error));
  EXPECT_NE(error.find("loopback"), std::string::npos) << error;
}

TEST(GmServerConfigTest, KeyFilesMustBeOwnerOnlyAndTheErrorNeverHoldsTheKey) {
  engine::storage::testing::TempDir dir;
  struct Case {
    mode_t mode;
    std::string content;
    bool ok;
  };
  // A single read bit for the group (0640) or for others (0604) is enough for a refusal, while a
  // read-only file of the owner passes. The first two entries must give the same key with and
  // without a final newline; the last has a good mode but nothing left once the newline is gone.
  const Case cases[] = {{0600, "s3cret\n", true}, {0400, "s3cret", true}, {0640, "s3cret", false},
                        {0604, "s3cret", false},  {0600, "\n", false}};
  for (const Case& c : cases) {
    WriteFile(dir.path() / "key", c.content, c.mode);
    WriteFile(dir.path() / "gm.json", R"({"games": [{"gameId": 1, "secretKeyFile": "key"}]})", 0644);
    ServerConfig config;
    std::string error;
    EXPECT_EQ(LoadServerConfig(dir.path() / "gm.json", "", config, error), c.ok) << std::oct << c.mode;
    // Checked for accepted files too.
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    if (c.ok) {
      EXPECT_EQ(config.games.at(0).secretKey, "s3cret");
    } else if (c.content != "\n") {
      // Only the refusals over file mode must tell the user to run chmod; the empty key fails for
      // another reason.
      EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    }
  }
  ServerConfig config;
  std::string error;
  EXPECT_FALSE(LoadServerConfig(dir.path() / "missing.json", "", config, error));
  // The message has to name the file that could not be read.
  EXPECT_NE(error.find("missing.json"), std::string::npos);
}

}  // namespace
}  // namespace gmserver
