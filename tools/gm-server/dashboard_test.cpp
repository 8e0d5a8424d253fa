/*
 * Checks the dashboard from the outside: a real GmServer runs on a free loopback port, the tests
 * fill its store through direct ServerStore calls, and the answers are read back over HTTP. Server
 * and test share one ServerStore object, so what a test adds is there for its next request. The
 * DashboardTest cases run once for SQLite and once for PostgreSQL, with SetUp building database,
 * config, store and server in that order. The plain tests further down need no server: they call
 * the token, figures and template functions directly.
 */
#include "tools/gm-server/dashboard.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/storage/test_temp_dir.h"
#include "tools/gm-server/admin_token.h"
#include "tools/gm-server/gm_server.h"
#include "tools/gm-server/test_database.h"

namespace gmserver {
namespace {

using nlohmann::json;

constexpr const char* kKey = "dashboard-game-key";
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// The stream is a temporary, so the text is flushed and the file closed before chmod runs. Setting
// the mode explicitly keeps it independent of the umask of whoever runs the tests.
void WriteFile(const std::filesystem::path& p, const std::string& text, mode_t mode) {
  std::ofstream(p) << text;
  ::chmod(p.c_str(), mode);
}

// The day in UTC, the form in which the server reports days and times. A local date would differ
// from the server's near midnight.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// A server of game 7 with the dashboard on, over each store.
class DashboardTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  // The order matters: the key file must exist before the config that names it is loaded, and the
  // store must be open before the server is built on it. The ASSERTs end SetUp at the first
  // failure, so a missing database shows its own error text.
  void SetUp() override {
    db_ = std::make_unique<testing::TestDatabase>(GetParam(), dir_.path());
    ASSERT_FALSE(db_->url().empty()) << db_->error();
    WriteFile(dir_.path() / "key", kKey, 0600);
    WriteFile(dir_.path() / "gm.json", R"({"games": [{"gameId": 7, "secretKeyFile": "key"}]})", 0644);
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(LoadServerConfig(dir_.path() / "gm.json", "", config, error)) << error;
    store_ = ServerStore::Open(db_->url(), 2);
    ASSERT_TRUE(store_->ok()) << store_->error();
    GmServerDef def;
    // Port 0 makes Bind ask for any free port; the helpers below read the real one from
    // server_->port(), so test runs side by side do not collide.
    def.port = 0;
    def.logRequests = false;
    // A non-empty admin token is what makes GmServer mount the dashboard at all.
    def.adminToken = kToken;
    // Two templates: odd levels play A and even levels play B, so level 3 is A again, by (3 - 1) %
    // 2 = 0.
    def.levelTemplates = {"A", "B"};
    server_ = std::make_unique<GmServer>(std::move(config), store_, def);
    ASSERT_TRUE(server_->Start(error)) << error;
  }
  httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", server_->port());
    return client.Get(path, headers);
  }
  // Fetches the figures with the right token. Parsing is told not to throw: text that is not JSON
  // gives a discarded value, and no answer at all gives null.
  json Figures() {
    httplib::Result r = Get("/dashboard/api/figures", {{"Authorization", std::string("Bearer ") + kToken}});
    EXPECT_TRUE(r && r->status == 200);
    return r ? json::parse(r->body, nullptr, false) : json();
  }
  // Makes the player through the store, without the handshake. An empty advertiserId leaves the
  // fact unset instead of storing an empty text.
  std::int64_t Player(const std::string& device, const std::string& advertiserId = "") {
    DeviceFacts d;
    d.deviceId = device;
    d.clientVersion = "1.0";
    if (!advertiserId.empty()) d.advertiserId = advertiserId;
    return store_->PlayerFor(7, d);
  }

  // Members are destroyed in reverse order: the server stops first, then the store closes, then
  // the database goes, and the folder holding their files is removed last.
  engine::storage::testing::TempDir dir_;
  std::unique_ptr<testing::TestDatabase> db_;
  std::shared_ptr<ServerStore> store_;
  std::unique_ptr<GmServer> server_;
};

// One set of small facts feeds all the figures at once; the numbers expected below can be worked
// out by hand from the calls here.
TEST_P(DashboardTest, TheFiguresAreWhatTheStoreHolds) {
  const std::int64_t a = Player("a", "ad-a"), b = Player("b"), c = Player("c"), d = Player("d");
  // Levels alternate between the templates A and B; "l003" and "Lx1" are no level steps.
  ASSERT_TRUE(store_->AddProgress(a, {{"L001", 1, 20, 1}, {"L002", 1, 25, 0}, {"L002", 1, 25, 0}, {"L002", 1, 40, 1},
                                      {"L003", 1, 60, 1}}));
  // Player b wins level 1 and fails level 2. A failed attempt still counts as reaching the level,
  // so b stands at level 2 in the funnel.
  ASSERT_TRUE(store_->AddProgress(b, {{"L001", 1, 30, 1}, {"L002", 1, 10, 0}}));
  // One step with a count of 3 is three attempts: 5 from a, 2 from b and these 3 make the 10
  // played, and 6 of them fall to template A.
  ASSERT_TRUE(store_->AddProgress(c, {{"L001", 3, 15, 0}}));
  // GameStart is no level step either, so d adds nothing to the levels played, yet still counts in
  // the funnel's first bar.
  ASSERT_TRUE(store_->AddProgress(d, {{"GameStart", 1, 5, 1}, {"Lx1", 1, 7, 1}, {"l003", 1, 9, 1}}));
  // Impression data that names no usable format goes to "unnamed", and text that is no JSON at all
  // adds no impressions, but its session still counts. The lengths 5, 45 and 0 give two sessions
  // under 10 s and one of 30-60 s.
  ASSERT_TRUE(store_->AddSessions(
      7, a,
      {{"k1", 5, R"({"impressionDataList":[{"g":"","n":"x","f":"Banner","c":2,"r":0.1},{"n":"NaN","c":1}]})"},
       {"k2", 45, "{}"},
       {"k3", 0, "not json"}}));
  // A legacy session carries its own ad counts: 1 rewarded, 2 interstitial and 0 banner. Its 700 s
  // bring the total to 5 + 45 + 0 + 700 = 750 and fall in the bar from 600 s.
  ASSERT_TRUE(store_->AddLegacySession(b, 700, 1, 2, 0));
  ASSERT_TRUE(store_->AddPayment(a, {false, "receipt-a", "0.99", "EUR", true}));
  // A subscription without price or currency counts both as a payment and as a subscription, hence
  // 2 and 1.
  ASSERT_TRUE(store_->AddPayment(b, {true, "receipt-b", std::nullopt, std::nullopt, true}));
  ASSERT_TRUE(store_->SetPushToken(a, "push-a"));
  // A second token for the same player does not raise the count: pushTokens stays at one for a and
  // one for b.
  ASSERT_TRUE(store_->SetPushToken(a, "push-a2"));
  ASSERT_TRUE(store_->SetPushToken(b, "push-b"));
  // Player a brought an advertiser id when created and b gets one here, which makes the expected
  // 2.
  ASSERT_TRUE(store_->SetAdvertiserId(b, "ad-b"));
  ASSERT_TRUE(store_->SetAbTest(a, 3, 1));
  ASSERT_TRUE(store_->SetAbTest(b, 3, 1));
  ASSERT_TRUE(store_->SetAbTest(c, 3, 2));
  // With an even number of reports the median is the mean of the middle two: final rates 55 and 45
  // at quality 6 give 50.0.
  ASSERT_TRUE(store_->AddPerformance(7, {"Desktop", "Linux", 6, 30, 55}));
  ASSERT_TRUE(store_->AddPerformance(7, {"Desktop", "Linux", 6, 20, 45}));
  ASSERT_TRUE(store_->AddPerformance(7, {"Phone", "Android", 3, -1, 30}));
  // Two requests the server refuses, as a client would send them.
  httplib::Client client("127.0.0.1", server_->port());
  // Only the arrival of an answer is asserted: a refusal is HTTP 200 with a non-zero
  // ServerReturnCode in its body.
  ASSERT_TRUE(client.Post("/tracker/initialize", httplib::Params{{"clientApiVersion", "1.2"}, {"gameId", "7"},
                                                                 {"secretKey", "not-the-key"}}));
  // The key is right but game 99 is not configured. The game is looked up before the key is
  // compared, so the code is 3 and not 4.
  ASSERT_TRUE(client.Post("/tracker/payment", httplib::Params{{"clientApiVersion", "1.2"}, {"gameId", "99"},
                                                              {"secretKey", kKey}}));

  // Both refusals are already in the figures, because the server stores a refusal before it
  // answers.
  json f = Figures();
  // Times are the server's own; their form is checked, then they are left out of the comparison.
  for (json& r : f["rejected"]["last"]) {
    // rfind with position 0 looks only at the start of the text, so this is a prefix test for
    // today's date followed by "T".
    EXPECT_EQ(r["time"].get<std::string>().rfind(Today() + "T", 0), 0u) << r;
    r.erase("time");
    EXPECT_EQ(r["remote"], "127.0.0.1");
  }
  for (json& r : f["quality"]["last"]) {
    EXPECT_EQ(r["time"].get<std::string>().rfind(Today() + "T", 0), 0u) << r;
    r.erase("time");
  }
  // The whole document is compared, so a field added to or dropped from the figures fails here
  // too. The order of object members does not matter, but the order of arrays does: the "last"
  // lists run newest first.
  const json expected = {
      {"players", {{"total", 4}, {"newPerDay", {{{"day", Today()}, {"players", 4}}}}}},
      {"levels", {{"played", 10}, {"won", 4}}},
      // a reached level 4, b level 2, c and d are at level 1.
      {"funnel", {{{"level", 1}, {"players", 4}}, {{"level", 2}, {"players", 2}}, {{"level", 3}, {"players", 1}},
                  {{"level", 4}, {"players", 1}}}},
      // A: levels 1 and 3, won by a in 20 s and 60 s and by b in 30 s; B: level 2.
      {"templates",
       {{{"template", "A"}, {"attempts", 6}, {"wins", 3}, {"successRate", 0.5}, {"medianSeconds", 30.0}},
        {{"template", "B"}, {"attempts", 4}, {"wins", 1}, {"successRate", 0.25}, {"medianSeconds", 40.0}}}},
      {"sessions",
       {{"count", 4},
        {"seconds", 750},
        {"histogram",
         {{{"label", "< 10 s"}, {"fromSeconds", 0}, {"sessions", 2}},
          {{"label", "10-30 s"}, {"fromSeconds", 10}, {"sessions", 0}},
          {{"label", "30-60 s"}, {"fromSeconds", 30}, {"sessions", 1}},
          {{"label", "1-2 min"}, {"fromSeconds", 60}, {"sessions", 0}},
          {{"label", "2-5 min"}, {"fromSeconds", 120}, {"sessions", 0}},
          {{"label", "5-10 min"}, {"fromSeconds", 300}, {"sessions", 0}},
          {{"label", "10-30 min"}, {"fromSeconds", 600}, {"sessions", 1}},
          {{"label", "30 min +"}, {"fromSeconds", 1800}, {"sessions", 0}}}}}},
      {"adImpressions",
       {{{"format", "Banner"}, {"impressions", 2}},
        {{"format", "Interstitial"}, {"impressions", 2}},
        {{"format", "RewardedVideo"}, {"impressions", 1}},
        {{"format", "unnamed"}, {"impressions", 1}}}},
      {"quality",
       {{"reports", 3},
        {"levels",
         {{{"qualitySetting", 3}, {"reports", 1}, {"medianFinalFps", 30.0}},
          {{"qualitySetting", 6}, {"reports", 2}, {"medianFinalFps", 50.0}}}},
        {"last",
         {{{"deviceModel", "Phone"}, {"deviceOs", "Android"}, {"qualitySetting", 3}, {"initialFps", -1}, {"finalFps", 30}},
          {{"deviceModel", "Desktop"}, {"deviceOs", "Linux"}, {"qualitySetting", 6}, {"initialFps", 20}, {"finalFps", 45}},
          {{"deviceModel", "Desktop"}, {"deviceOs", "Linux"}, {"qualitySetting", 6}, {"initialFps", 30},
           {"finalFps", 55}}}}}},
      {"abGroups",
       {{{"abTestId", 3}, {"abTestGroup", 1}, {"players", 2}}, {{"abTestId", 3}, {"abTestGroup", 2}, {"players", 1}}}},
      {"counts", {{"payments", 2}, {"subscriptions", 1}, {"pushTokens", 2}, {"advertiserIds", 2}}},
      {"rejected",
       {{"total", 2},
        {"last",
         {{{"endpoint", "payment"}, {"gameId", 99}, {"code", 3}, {"reason", "unknown gameId"}, {"remote", "127.0.0.1"}},
          {{"endpoint", "initialize"},
           {"gameId", 7},
           {"code", 4},
           {"reason", "wrong secret key"},
           {"remote", "127.0.0.1"}}}}}},
  };
  EXPECT_EQ(f, expected) << "got " << f.dump(1) << "\nexpected " << expected.dump(1);
}

// The last argument of AddRejected is the number of rows to keep. Seven rows with times 1 to 7 and
// a bound of 5 leave 7, 6, 5, 4 and 3.
TEST_P(DashboardTest, OnlyTheNewestRejectedRequestsAreKept) {
  for (int i = 1; i <= 7; ++i) {
    ASSERT_TRUE(store_->AddRejected({i, "initialize", 7, 4, "wrong secret key", "127.0.0.1"}, 5));
    EXPECT_EQ(store_->RowCount("rejected_requests"), std::min(i, 5)) << i;
  }
  // Asks for more than are kept, so the size shows the bound of the store and not that of the
  // query.
  std::vector<RejectedRequest> last = store_->LastRejected(10);
  ASSERT_EQ(last.size(), 5u);
  for (std::size_t i = 0; i < last.size(); ++i) EXPECT_EQ(last[i].receivedMs, 7 - static_cast<int>(i));
  // The total counts the rows kept, not every refusal that ever happened: 5, not 7.
  EXPECT_EQ(Figures()["rejected"]["total"], 5);
}

// Goes through the ways to present the token, right and wrong, then through login, use of the
// cookie and logout.
TEST_P(DashboardTest, EveryAnswerNeedsTheAdminTokenAndTheLoginFormSetsAnHttpOnlyCookie) {
  const std::string bearer = std::string("Bearer ") + kToken;
  struct Case {
    const char* path;
    httplib::Headers headers;
    int status;
  };
  // The token is checked before the path: an unknown page is 401 without it and 404 with it. The
  // near misses are a token one character too long, one too short, one without "Bearer " and one
  // in a cookie of another name.
  const Case cases[] = {
      {"/dashboard", {}, 401},
      {"/dashboard/api/figures", {}, 401},
      {"/dashboard/static/dashboard.js", {}, 401},
      {"/dashboard/static/icon.svg", {}, 401},
      {"/dashboard/no-such-page", {}, 401},
      {"/dashboard/api/figures", {{"Authorization", bearer + "0"}}, 401},
      {"/dashboard/api/figures", {{"Authorization", std::string("Bearer ") + std::string(kToken).substr(1)}}, 401},
      {"/dashboard/api/figures", {{"Authorization", kToken}}, 401},
      {"/dashboard/api/figures", {{"Authorization", "Bearer " + std::string(kKey)}}, 401},  // the game's key
      {"/dashboard/api/figures", {{"Cookie", "gm_admin=" + std::string(kToken) + "0"}}, 401},
      {"/dashboard/api/figures", {{"Cookie", "other=" + std::string(kToken)}}, 401},
      // A wrong header is not made good by a right cookie.
      {"/dashboard/api/figures", {{"Authorization", "Bearer x"}, {"Cookie", "gm_admin=" + std::string(kToken)}}, 401},
      {"/dashboard", {{"Authorization", bearer}}, 200},
      {"/dashboard/", {{"Authorization", bearer}}, 200},
      {"/dashboard/api/figures", {{"Authorization", bearer}}, 200},
      {"/dashboard/api/figures", {{"Cookie", "a=1; gm_admin=" + std::string(kToken) + "; b=2"}}, 200},
      {"/dashboard/static/uPlot.iife.min.js", {{"Authorization", bearer}}, 200},
      {"/dashboard/static/uPlot.LICENSE.txt", {{"Authorization", bearer}}, 200},
      {"/dashboard/static/login.html", {{"Authorization", bearer}}, 404},
      {"/dashboard/static/../gm-server.json", {{"Authorization", bearer}}, 404},
      {"/dashboard/no-such-page", {{"Authorization", bearer}}, 404},
  };
  for (const Case& c : cases) {
    httplib::Result r = Get(c.path, c.headers);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path << " " << (c.headers.empty() ? "" : c.headers.begin()->second);
    // No answer may repeat the token, whether the request was let in or not.
    EXPECT_EQ(r->body.find(kToken), std::string::npos) << c.path;
    // Paths under /api/ and /static/ are left out, since the login form is only for pages a person
    // opens. An unknown page counts as a page here.
    if (c.status == 401 && std::string(c.path).find("/api/") == std::string::npos &&
        std::string(c.path).find("/static/") == std::string::npos) {
      EXPECT_NE(r->body.find("name=\"token\""), std::string::npos) << "a page answers with the login form";
    }
  }

  httplib::Client client("127.0.0.1", server_->port());
  httplib::Result wrong = client.Post("/dashboard/login", httplib::Params{{"token", "guess"}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));
  httplib::Result right = client.Post("/dashboard/login", httplib::Params{{"token", kToken}});
  ASSERT_TRUE(right);
  // 303 makes the browser follow with a GET, so reloading the dashboard does not post the token
  // again.
  EXPECT_EQ(right->status, 303);
  EXPECT_EQ(right->get_header_value("Location"), "/dashboard");
  const std::string cookie = right->get_header_value("Set-Cookie");
  for (const char* part : {"HttpOnly", "SameSite=Strict", "Path=/dashboard"})
    EXPECT_NE(cookie.find(part), std::string::npos) << cookie;
  EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain HTTP on loopback: the browser would drop it";
  // A browser sends back only name=value, so the attributes after the first semicolon are cut off.
  httplib::Result page = Get("/dashboard", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  httplib::Result out = client.Post("/dashboard/logout", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(out);
  // Logout works by setting the cookie to an empty value.
  EXPECT_NE(out->get_header_value("Set-Cookie").find("gm_admin=;"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stores, DashboardTest, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         testing::StoreName);

// Covers the life of the token file: made when missing, kept when present, refused when others may
// read it.
TEST(DashboardTokenTest, AMissingTokenFileIsMadeOwnerOnlyAndALooseOneIsRefused) {
  engine::storage::testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "gm-admin.token";
  std::string token, error;
  ASSERT_TRUE(LoadOrMakeAdminToken(file, token, error)) << error;
  // 64 hex digits spell 32 bytes.
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves the permission bits alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string again;
  ASSERT_TRUE(LoadOrMakeAdminToken(file, again, error)) << error;
  EXPECT_EQ(again, token) << "an existing token is kept";
  std::string other;
  ASSERT_TRUE(LoadOrMakeAdminToken(dir.path() / "second.token", other, error)) << error;
  EXPECT_NE(other, token) << "each new file gets a token of its own";

  ::chmod(file.c_str(), 0644);
  // Mode 0644 lets group and others read the file. The error must name the remedy but not the
  // token, since errors end up in logs.
  EXPECT_FALSE(LoadOrMakeAdminToken(file, again, error));
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
  EXPECT_EQ(error.find(token), std::string::npos) << error;
  // The missing folder is not created: the call fails and gives a reason.
  EXPECT_FALSE(LoadOrMakeAdminToken(dir.path() / "no-such-folder" / "t", again, error));
  EXPECT_FALSE(error.empty());

  struct Case {
    const char* db;
    const char* file;
  };
  // The token file sits beside an SQLite file, with or without the "sqlite:" prefix. A database in
  // memory or on a server has no folder, so the bare name is used.
  const Case cases[] = {{"gm-server.sqlite", "gm-admin.token"},
                        {"sqlite:/data/v/gm.sqlite", "/data/v/gm-admin.token"},
                        {"/data/v/gm.sqlite", "/data/v/gm-admin.token"},
                        {":memory:", "gm-admin.token"},
                        {"postgresql://gm@127.0.0.1:5432/gm", "gm-admin.token"}};
  for (const Case& c : cases) EXPECT_EQ(DefaultAdminTokenFile(c.db), std::filesystem::path(c.file)) << c.db;
}

// The funnel stops at 500 bars however high a level is. Player 1 counts in all 500, player 2 only
// in the first two.
TEST(DashboardFiguresTest, APlayerFarAheadIsCountedInTheFunnelsLastBar) {
  StoreFigures store;
  store.players = 2;
  store.levelSteps = {{1, 100000, 1, 1, 30}, {2, 2, 0, 1, 30}};
  const json funnel = DashboardFigures(store, {}, {})["funnel"];
  ASSERT_EQ(funnel.size(), 500u);
  EXPECT_EQ(funnel[0], json({{"level", 1}, {"players", 2}}));
  EXPECT_EQ(funnel[1], json({{"level", 2}, {"players", 2}}));
  EXPECT_EQ(funnel[2], json({{"level", 3}, {"players", 1}}));
  EXPECT_EQ(funnel[499], json({{"level", 500}, {"players", 1}}));
}

TEST(DashboardTemplatesTest, TheLevelListIsFoundInTheSceneWhereverItIs) {
  engine::storage::testing::TempDir dir;
  struct Case {
    const char* scene;
    std::vector<std::string> templates;
  };
  // In order: a list deep in the scene; an empty list passed over for a later one; a list with one
  // number in it, which is not taken; a single text instead of an array; a file that is not JSON.
  const Case cases[] = {
      {R"({"objects": [{"components": [{"type": "X", "fields": {"_levelList": ["4", "7"]}}]}]})", {"4", "7"}},
      {R"({"a": {"_levelList": []}, "b": {"_levelList": ["2"]}})", {"2"}},
      {R"({"_levelList": ["1", 2]})", {}},
      {R"({"_levelList": "1"})", {}},
      {"not json", {}},
  };
  for (const Case& c : cases) {
    // Opening the file again truncates it, and the temporary closes it before the next line reads
    // it.
    std::ofstream(dir.path() / "Boot.json") << c.scene;
    EXPECT_EQ(LevelTemplatesFromScene((dir.path() / "Boot.json").string()), c.templates) << c.scene;
  }
  EXPECT_TRUE(LevelTemplatesFromScene((dir.path() / "missing.json").string()).empty());
  // The game's real scene is read as well, so renaming the list in the content fails here.
  EXPECT_FALSE(LevelTemplatesFromScene(std::string(VARNHOLD_SOURCE_DIR) + "/content/Scenes/Boot.json").empty());
}

}  // namespace
}  // namespace gmserver
