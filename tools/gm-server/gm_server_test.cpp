/*
 * Runs a real server on a free local port against a temporary database and checks it from both
 * ends: over HTTP as a client would, and through the store object it shares with the server. The
 * fixture writes a key file and a config, loads them, opens the store and starts the server before
 * a test body runs. Tests build a form, post it, compare the JSON answer and then read the stored
 * rows directly. One test adds a second server with TLS on the same store, and the last one checks
 * config loading with no server at all.
 */
#include "tools/gm-server/gm_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/net/http_client.h"
#include "engine/storage/test_temp_dir.h"
#include "sdk/gm/secret_key_file.h"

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

// Members are destroyed in reverse order, so the server goes first, then the store, then the
// directory that holds the database. Keep that order of declaration when adding members.
class GmServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing newline is not part of the key: requests send kKey without it and must still
    // match.
    WriteFile(dir_.path() / "key", std::string(kKey) + "\n", 0600);
    WriteFile(dir_.path() / "gm.json", R"({"games": [{"gameId": 7, "secretKeyFile": "key",
        "abTestId": 3, "abTestGroup": 2, "qualitySetting": 6,
        "gameSettings": {"trackProgress": true, "minClientVersion": 1.5},
        "settings": {"idfaAuthorizationInterval": "5"}}]})",
              0644);
    // Both files must exist by now, since loading the config also reads the key file.
    StartServer();
  }
  // Also serves as the second half of a restart: it loads the config again and opens the same
  // gm.sqlite, so rows written earlier are still there. A failed ASSERT leaves only this function.
  // From SetUp that keeps the test body from running, but a test that calls it directly carries
  // on.
  void StartServer() {
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(LoadServerConfig(dir_.path() / "gm.json", "", config, error)) << error;
    store_ = std::make_shared<ServerStore>(dir_.path() / "gm.sqlite");
    ASSERT_TRUE(store_->ok()) << store_->error();
    GmServerDef def;
    // A free port lets several test processes run side by side. It can change on a restart, which
    // is why Post asks the server for its port on each request.
    def.port = 0;
    def.logRequests = false;
    server_ = std::make_unique<GmServer>(std::move(config), store_, def);
    ASSERT_TRUE(server_->Start(error)) << error;
  }
  // The server holds a reference to the store too, so it must go first; resetting store_ then
  // drops the last one and a later StartServer opens the database afresh.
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
  std::shared_ptr<ServerStore> store_;
  std::unique_ptr<GmServer> server_;
};

TEST_F(GmServerTest, InitializeGivesAStablePlayerPerDeviceAndTheConfiguredAnswers) {
  // Taken before the request, so that the server's time has to fall between two readings of the
  // same machine's clock. Cutting all of them to whole milliseconds keeps the order: 1000.9
  // becomes 1000 and a later 1001.2 becomes 1001.
  const auto before = std::chrono::system_clock::now();
  json a = Call("initialize", InitForm("device-a"));
  ASSERT_EQ(a["ServerReturnCode"], 0);
  EXPECT_GT(a["playerId"].get<std::int64_t>(), 0);
  EXPECT_EQ(a["abTestId"], 3);
  EXPECT_EQ(a["abTestGroup"], 2);
  EXPECT_EQ(a["qualitySetting"], 6);
  // Settings travel as JSON text inside a string.
  ASSERT_TRUE(a["gameSettings"].is_string());
  // A second parse is needed to reach the values. The number must come back as a number and, in
  // "settings", the string "5" as a string.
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

TEST_F(GmServerTest, TheCommonFrameIsCheckedBeforeAnyWork) {
  // A real player is needed so that the cases using its id fail for the one reason they name and
  // not with UnknownPlayer.
  const std::int64_t player = Handshake("device-a");
  const std::string p = std::to_string(player);
  struct Case {
    const char* what;
    std::string endpoint;
    Form form;
    int code;
  };
  Form noVersion = InitForm("x");
  // A missing version is answered like a wrong one, with UnsupportedApiVersion, whereas a missing
  // device id counts as a malformed form.
  noVersion.erase("clientApiVersion");
  Form twoKeys = InitForm("x");
  // The right key is still in the form beside this one, so the server has to refuse the repetition
  // and not pick whichever value it finds first.
  twoKeys.emplace("secretKey", "another");
  Form otherGame = InitForm("x");
  otherGame.erase("gameId");
  otherGame.emplace("gameId", "8");
  // The first two keys are a shortened and a lengthened form of the right one: a comparison that
  // stopped at the shorter length would let both through.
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
  // The checks don't abort, so one run reports each failing case by its label.
  for (const Case& c : cases) {
    json answer = Call(c.endpoint, c.form);
    EXPECT_EQ(answer["ServerReturnCode"], c.code) << c.what;
  }
  // The one row comes from the handshake above; the refused forms for device "x" added none. The
  // empty progress shows that the refused arrays left nothing behind either.
  EXPECT_EQ(store_->RowCount("players"), 1);
  EXPECT_TRUE(store_->Progress(player).empty());
}

TEST_F(GmServerTest, ProgressIsAggregatedPerStepAndStatusAndNamesAreStoredVerbatim) {
  const std::int64_t player = Handshake("device-a");
  const std::string p = std::to_string(player);
  // The quote and the SQL text must reach the table as plain data; pasted into a statement, they
  // would end the string literal early.
  const std::string odd = "L001'); DROP TABLE progress; --";
  json step1 = json::array({{{"stepName", "GameStart"}, {"stepCount", 1}, {"stepDuration", 12}, {"status", 1}},
                            {{"stepName", "L001"}, {"stepCount", 2}, {"stepDuration", 40}, {"status", 0}}});
  json step2 = json::array({{{"stepName", "L001"}, {"stepCount", 1}, {"stepDuration", 31}, {"status", 1}},
                            {{"stepName", "L001"}, {"stepCount", 1}, {"stepDuration", 5}, {"status", 0}},
                            {{"stepName", odd}, {"stepCount", 1}, {"stepDuration", 1}, {"status", 0}}});
  EXPECT_EQ(Call("updatePlayerProgress", Frame({{"playerId", p}, {"progress", step1.dump()}}))["ServerReturnCode"], 0);
  EXPECT_EQ(Call("updatePlayerProgress", Frame({{"playerId", p}, {"progress", step2.dump()}}))["ServerReturnCode"], 0);
  // Step name and status together form the key. L001 with status 0 arrives as (2, 40) and (1, 5)
  // and adds up to count 3, duration 45, while L001 with status 1 stays apart as (1, 31). The
  // comparison depends on order, and the list follows the first arrival of each pair.
  std::vector<ProgressStep> expected = {
      {"GameStart", 1, 12, 1}, {"L001", 3, 45, 0}, {"L001", 1, 31, 1}, {odd, 1, 1, 0}};
  EXPECT_EQ(store_->Progress(player), expected);
}

TEST_F(GmServerTest, SessionsAreIdempotentOnTheirKeyAndConfirmedByKey) {
  const std::int64_t player = Handshake("device-a");
  const std::string p = std::to_string(player);
  // Each key starts with the player's id, which matters below: the confirming request carries keys
  // but no player id.
  const std::string k1 = p + "_100", k2 = p + "_130";
  json data = {{"impressionDataList",
                json::array({{{"k", k1}, {"d", 30}, {"i", "{}"}}, {{"k", k2}, {"d", 29}, {"i", "{}"}}})}};
  json answer = Call("updateSessionData", Frame({{"playerId", p}, {"sessionData", data.dump()}}));
  EXPECT_EQ(answer["ServerReturnCode"], 0);
  EXPECT_EQ(answer["Keys"], json::array({k1, k2}));
  // A resend after a lost answer stores nothing twice.
  Call("updateSessionData", Frame({{"playerId", p}, {"sessionData", data.dump()}}));
  EXPECT_EQ(store_->SessionCount(player, false), 2);
  // A key the server doesn't know is passed over: the answer is still 0 and the two known sessions
  // are confirmed.
  EXPECT_EQ(Call("updateSessionDataSuccess", Frame({{"keys", k1 + "," + k2 + ",unknown"}}))["ServerReturnCode"], 0);
  EXPECT_EQ(store_->SessionCount(player, true), 2);
  const std::vector<SessionRecord> sessions = store_->Sessions(player);
  // Fatal, because the lines below index into the vector.
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].key, k1);
  EXPECT_EQ(sessions[1].duration, 29);
  EXPECT_TRUE(sessions[1].confirmed);
}

TEST_F(GmServerTest, AttributeReportsAreStored) {
  const std::int64_t player = Handshake("device-a");
  const std::string p = std::to_string(player);
  // The two payments differ in their optional fields: the second leaves out price and currency.
  // The performance report has no player id, and its initial rate of -1 must be accepted as a
  // number.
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
  // A field that was not sent reads back as absent, which is distinct from an empty string.
  EXPECT_FALSE(payments[1].price);
  EXPECT_FALSE(payments[1].currency);
  EXPECT_EQ(store_->PushToken(player), "tok");
  EXPECT_EQ(store_->AdvertiserId(player), "ad-1");
  // No such player exists, so the lookup must give no value, not the token of another player.
  EXPECT_FALSE(store_->PushToken(player + 1));
  // Looked up by game id, since these reports name no player.
  const std::vector<PerformanceRecord> perf = store_->Performance(7);
  ASSERT_EQ(perf.size(), 1u);
  EXPECT_EQ(perf[0].qualitySetting, 6);
  EXPECT_EQ(perf[0].initialFps, -1);
  EXPECT_EQ(perf[0].finalFps, 58);
}

TEST_F(GmServerTest, InjectedFaultsHitTheNextRequestsOfTheirEndpointOnly) {
  // Faults queue up per endpoint and are used in the order they were added, one per request here,
  // so the requests below must keep this same order.
  server_->InjectFault("initialize", FaultMode::Close, 1);
  server_->InjectFault("initialize", FaultMode::Http500, 1);
  server_->InjectFault("initialize", FaultMode::ReturnCodeMinusOne, 1);
  server_->InjectFault("initialize", FaultMode::Malformed, 1);
  server_->InjectFault("initialize", FaultMode::Delay, 1, 300);

  // A fault for one endpoint leaves the others alone.
  EXPECT_EQ(Call("updatePlayerAdvertiserId", Frame({{"playerId", "1"}, {"advertiserId", "a"}}))["ServerReturnCode"],
            ReturnCode::UnknownPlayer);

  httplib::Result closed = Post("initialize", InitForm("d"));
  // Depending on when the client notices the close, it reports an error or hands over a partial
  // body. Both are accepted; a full answer with its settings is well over 64 bytes.
  EXPECT_TRUE(!closed || closed->body.size() < 64) << "a closed answer must not arrive whole";
  httplib::Result http500 = Post("initialize", InitForm("d"));
  ASSERT_TRUE(http500);
  EXPECT_EQ(http500->status, 500);
  // Call also checks for status 200, so this failure shows only in the JSON code, unlike the HTTP
  // 500 above.
  EXPECT_EQ(Call("initialize", InitForm("d"))["ServerReturnCode"], -1);
  httplib::Result malformed = Post("initialize", InitForm("d"));
  ASSERT_TRUE(malformed);
  EXPECT_TRUE(json::parse(malformed->body, nullptr, false).is_discarded());
  // A steady clock can't be moved by a time adjustment during the wait.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Call("initialize", InitForm("d"))["ServerReturnCode"], 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // The queue is empty again, so this sixth request gets an ordinary answer at once.
  EXPECT_EQ(Call("initialize", InitForm("d"))["ServerReturnCode"], 0);
  // Five faulted requests and one ordinary one; the advertiser id request counts towards its own
  // endpoint.
  EXPECT_EQ(server_->RequestCount("initialize"), 6);
  // No faulted handshake made a player.
  EXPECT_EQ(store_->RowCount("players"), 1);
}

TEST_F(GmServerTest, HttpsModeServesTheSameEndpointsToAValidatingClient) {
  const std::string cert = (dir_.path() / "cert.pem").string(), key = (dir_.path() / "key.pem").string();
  // The certificate names only "localhost", so the URLs below must use that name: a client that
  // checks host names would refuse 127.0.0.1. The private key is written without a passphrase so
  // that the server can load it unattended.
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost"
      " -addext subjectAltName=DNS:localhost -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make the test certificate";
  ServerConfig config;
  std::string error;
  // Loaded again because the fixture's server took over the first config by move.
  ASSERT_TRUE(LoadServerConfig(dir_.path() / "gm.json", "", config, error)) << error;
  GmServerDef def;
  def.port = 0;
  def.logRequests = false;
  def.tlsCertFile = cert;
  def.tlsKeyFile = key;
  // Runs beside the fixture's plain HTTP server, on a port of its own but with the same store. As
  // a local it is destroyed before the fixture lets go of that store.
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
  // The request advances through Poll, so the loop has to keep calling it. 500 rounds of 10 ms
  // give about 5 seconds, in line with the request's own timeout, and keep a stuck request from
  // hanging the test.
  for (int i = 0; i < 500 && !request->Done(); ++i) {
    client.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(request->Done());
  EXPECT_EQ(request->responseCode(), 200) << request->error();
  // A missing id falls back to 0 and so fails the check.
  EXPECT_GT(json::parse(request->body(), nullptr, false).value("playerId", 0), 0);

  // Without being told, the client refuses the self-signed certificate.
  engine::net::HttpClient strict;
  auto refused = strict.Post(
      {.url = "https://localhost:" + std::to_string(tls.port()) + "/tracker/initialize", .form = form, .timeoutSeconds = 5});
  for (int i = 0; i < 500 && !refused->Done(); ++i) {
    strict.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The kind of error matters: a timeout or a refused connection would also fail the request, but
  // would say nothing about the certificate.
  EXPECT_EQ(refused->errorKind(), engine::net::HttpError::Tls);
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
