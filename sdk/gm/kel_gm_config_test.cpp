/*
 * Tests three stores of settings the client depends on: the config kept in the key-value store,
 * the game settings merged from the backend, and the connection settings read from a file and the
 * environment. The config tests build several KelGmConfig objects over one store, so each
 * construction stands for another launch of the same install. The merge tests parse JSON with
 * FromJson, which collects faults, and then apply the result with CopyFrom. The connection tests
 * change the file, the key's permissions and a map standing in for the environment between loads,
 * so the order of their steps matters.
 */
#include "sdk/gm/kel_gm_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "engine/datetime/utc_clock.h"
#include "sdk/gm/gm_connection_settings.h"
#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm_game_settings.h"

namespace KelvoGM {
namespace {

class KelGmConfigTest : public testing::GmTest {};

TEST_F(KelGmConfigTest, TheFirstRunIsMarkedAndTheDeviceIdKept) {
  // The install happens at 23:00, one hour before the date changes, so that whole days since
  // midnight and hours since the launch give different answers.
  world().GetService<engine::UtcClock>().Set(*engine::DateTime::Create(2026, 3, 1, 23, 0, 0, 0, engine::DateTimeKind::Utc));
  {
    // The inner scope ends the first config before the second is built; what passes from one to
    // the other goes through the store.
    KelGmConfig first(7, "k");
    EXPECT_TRUE(first.IsFirstSession);
    EXPECT_TRUE(store().HasKey("gmIsFirstTime"));
    EXPECT_EQ(store().GetString("gmInitialLaunchTime"), "01 March 2026");
    EXPECT_EQ(first.UserAge(), 0);
    EXPECT_FALSE(first.DeviceId.empty());
    EXPECT_EQ(store().GetString("gmDeviceId"), first.DeviceId);
  }
  // The clock now reads 00:00 on 2 March. The stored date means 00:00 on 1 March, so the age is 24
  // hours, one whole day, though only one hour has passed since the launch.
  world().GetService<engine::UtcClock>().Advance(engine::TimeSpan::FromHours(1));
  // A value the first config never had shows that the next one takes its id from the store.
  store().SetString("gmDeviceId", "kept-id");
  KelGmConfig second(7, "k");
  EXPECT_FALSE(second.IsFirstSession);
  EXPECT_EQ(second.UserAge(), 1);  // counted from midnight of the first day
  EXPECT_EQ(second.DeviceId, "kept-id");
  store().SetString("gmDeviceId", "");
  KelGmConfig third(7, "k");
  EXPECT_NE(third.DeviceId, "");
  EXPECT_EQ(store().GetString("gmDeviceId"), third.DeviceId);
  // The age is worked out from the store at each call: this config already exists when the text is
  // spoiled, and the answer still drops from 1 to 0, because an unreadable date reads as now.
  store().SetString("gmInitialLaunchTime", "not a date");
  EXPECT_EQ(third.UserAge(), 0);
}

TEST_F(KelGmConfigTest, AnAllZeroAdvertisingIdIsNoId) {
  KelGmConfig config(7, "k");
  int raised = 0;
  KelGmConfig::AdvertisingIdReceived().Add([&] { ++raised; });
  config.OnAdvertisingIdReceived(KelGmConfig::ZeroAdvertisingId, false, "");
  // The flag says that the platform has answered, not that it gave a usable id.
  EXPECT_TRUE(config.IsAdvertisingIdReceived);
  EXPECT_EQ(config.AdvertisingId(), "");
  EXPECT_EQ(raised, 0);
  // A later answer replaces the earlier one, and only this real id raises the event, which takes
  // the count from 0 to 1.
  config.OnAdvertisingIdReceived("ad-1", true, "");
  EXPECT_EQ(config.AdvertisingId(), "ad-1");
  EXPECT_EQ(raised, 1);
}

TEST(KelGmGameSettingsTest, TheMergeKeepsWhatTheBackendLeftOut) {
  // The flags start out true so that the merge shows on them: a copied flag that the message lacks
  // turns false, while one the merge leaves alone stays true.
  KelGmGameSettings current(std::string("designer-store-id"), true, true, true);
  KelvoUtils::JsonValue first = KelvoUtils::Json::Deserialize(R"({"minClientVersion":1.3,"trackProgress":true})");
  // Both messages add to this one list, so the check at the end covers the two parses together.
  std::vector<std::string> faults;
  KelGmGameSettings received = KelGmGameSettings::FromJson(*first.AsDict(), faults);
  current.CopyFrom(received);
  EXPECT_EQ(current.AppStoreId(), "designer-store-id");  // null text kept out
  EXPECT_FLOAT_EQ(current.MinClientVersion(), 1.3f);
  EXPECT_TRUE(current.TrackProgress());
  EXPECT_FALSE(current.LegacyMarketingEnabled());  // flags always copied, absent is false
  EXPECT_TRUE(current.PersistentProgressEnabled);  // never from the backend

  // This message leaves out trackProgress, which the first one had set, so the flag falls back to
  // false, while the version 1.3 survives the 0.
  KelvoUtils::JsonValue second = KelvoUtils::Json::Deserialize(R"({"minClientVersion":0,"appStoreId":"123"})");
  received = KelGmGameSettings::FromJson(*second.AsDict(), faults);
  current.CopyFrom(received);
  EXPECT_FLOAT_EQ(current.MinClientVersion(), 1.3f);  // 0 means "not sent"
  EXPECT_EQ(current.AppStoreId(), "123");
  EXPECT_FALSE(current.TrackProgress());

  EXPECT_TRUE(faults.empty());
}

TEST(KelGmGameSettingsTest, AMemberOfTheWrongTypeKeepsItsDefaultAndIsNamed) {
  struct Case {
    const char* json;
    const char* fault;
  };
  // Each row pairs one member of the wrong type with a good one. The number 3.5e300 is valid JSON
  // but lies beyond the largest float, about 3.4e38, so it is reported as a fault instead of
  // becoming infinity.
  const Case cases[] = {
      {R"({"appStoreId":123456,"trackProgress":true})", R"("appStoreId" is not a string)"},
      {R"({"trackProgress":"yes","appStoreId":"77"})", R"("trackProgress" is not a boolean)"},
      {R"({"minClientVersion":"1.4","trackProgress":true})", R"("minClientVersion" is not a number within float range)"},
      {R"({"minClientVersion":3.5e300,"appStoreId":"77"})", R"("minClientVersion" is not a number within float range)"},
      {R"({"adjustGiftEvent":[1],"trackProgress":true})", R"("adjustGiftEvent" is not a string)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    KelGmGameSettings current(std::string("designer-store-id"), false, false, false);
    std::vector<std::string> faults;
    current.CopyFrom(KelGmGameSettings::FromJson(*KelvoUtils::Json::Deserialize(c.json).AsDict(), faults));
    // Comparing the whole list proves that the faulty member is named exactly once and that its
    // good neighbour adds nothing.
    EXPECT_EQ(faults, std::vector<std::string>{c.fault});
    // The faulty member is left at its default; the good one beside it is read.
    const bool appStoreIdGood = std::string(c.json).find(R"("appStoreId":"77")") != std::string::npos;
    // An id of the wrong type stays null in the received settings, so the merge keeps the
    // designer's id, just as if the member were absent.
    EXPECT_EQ(current.AppStoreId(), appStoreIdGood ? "77" : "designer-store-id");
    EXPECT_EQ(current.TrackProgress(), std::string(c.json).find(R"("trackProgress":true)") != std::string::npos);
    EXPECT_EQ(current.MinClientVersion(), 0.0f);
    EXPECT_FALSE(current.AdjustGiftEventToken());
  }
}

TEST_F(KelGmConfigTest, ConnectionSettingsComeFromTheFileAndTheEnvironment) {
  const auto file = dir_.path() / "gm.json";
  std::ofstream(file) << R"({"baseUrl": "http://127.0.0.1:8787/tracker/", "gameId": 1, "secretKeyFile": "k.key"})";
  const auto key = dir_.path() / "k.key";
  // The temporary stream closes at the end of the statement, so the key is on disk before the mode
  // is changed and the file is loaded.
  std::ofstream(key) << "file-secret\n";
  ::chmod(key.c_str(), 0600);
  std::map<std::string, std::string> env;
  GmConnectionSettingsDef def;
  def.file = file;
  def.dataDirectory = dir_.path();
  // The map is captured by reference, so assigning to env later changes what the next load sees
  // without touching def.
  def.getEnv = [&](const std::string& n) -> std::optional<std::string> {
    auto it = env.find(n);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  GmConnectionSettings s;
  std::string error;
  ASSERT_TRUE(LoadGmConnectionSettings(def, s, error)) << error;
  // The slash that ends the address in the file is cut off, and so is the line break after the
  // key.
  EXPECT_EQ(s.baseUrl, "http://127.0.0.1:8787/tracker");
  EXPECT_EQ(s.gameId, 1);
  EXPECT_EQ(s.secretKey, "file-secret");

  // The file and its key are still in place and readable here, so these values show that the
  // environment wins over the file for all three settings.
  env = {{"VARNHOLD_GM_URL", "https://gm.example.org/tracker"}, {"VARNHOLD_GM_GAME_ID", "12"},
         {"VARNHOLD_GM_SECRET_KEY", "env-secret"}};
  ASSERT_TRUE(LoadGmConnectionSettings(def, s, error)) << error;
  EXPECT_EQ(s.baseUrl, "https://gm.example.org/tracker");
  EXPECT_EQ(s.gameId, 12);
  EXPECT_EQ(s.secretKey, "env-secret");

  // With no key in the environment the key file counts again, and mode 0644, which lets group and
  // others read it, is refused. The message names the remedy but must not contain the key.
  env.clear();
  ::chmod(key.c_str(), 0644);
  EXPECT_FALSE(LoadGmConnectionSettings(def, s, error));
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
  EXPECT_EQ(error.find("file-secret"), std::string::npos);
  env = {{"VARNHOLD_GM_GAME_ID", "x1"}};
  EXPECT_FALSE(LoadGmConnectionSettings(def, s, error));
  std::ofstream(file) << R"({"baseUrl": "http://x", "secretKey": "inline"})";
  // The malformed game id has to go before this load, or it could be the reason for the failure
  // instead of the inline key.
  env.clear();
  EXPECT_FALSE(LoadGmConnectionSettings(def, s, error));
  EXPECT_NE(error.find("secretKey"), std::string::npos);  // keys belong in their own file
}

TEST_F(KelGmConfigTest, TheEnvironmentAloneConfiguresTheClientWhenTheDefaultFileIsAbsent) {
  std::map<std::string, std::string> env = {{"VARNHOLD_GM_URL", "http://127.0.0.1:8787/tracker"},
                                                  {"VARNHOLD_GM_GAME_ID", "3"},
                                                  {"VARNHOLD_GM_SECRET_KEY", "env-secret"}};
  GmConnectionSettingsDef def;
  def.file = dir_.path() / "config" / "gm.json";  // not there
  def.dataDirectory = dir_.path();
  def.getEnv = [&](const std::string& n) -> std::optional<std::string> {
    auto it = env.find(n);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  // Absence is forgiven only on request; with this flag the three variables alone make complete
  // settings.
  def.fileMayBeAbsent = true;
  GmConnectionSettings s;
  std::string error;
  ASSERT_TRUE(LoadGmConnectionSettings(def, s, error)) << error;
  EXPECT_EQ(s.baseUrl, "http://127.0.0.1:8787/tracker");
  EXPECT_EQ(s.gameId, 3);
  EXPECT_EQ(s.secretKey, "env-secret");

  // Game id 0 names no game: the settings are incomplete.
  env["VARNHOLD_GM_GAME_ID"] = "0";
  EXPECT_FALSE(LoadGmConnectionSettings(def, s, error));
  EXPECT_NE(error.find("no game id"), std::string::npos) << error;
  // A valid id is restored so that the missing file is the only thing left that can make the next
  // load fail.
  env["VARNHOLD_GM_GAME_ID"] = "3";

  // A file that was named must be there.
  def.fileMayBeAbsent = false;
  EXPECT_FALSE(LoadGmConnectionSettings(def, s, error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
  EXPECT_EQ(error.find("env-secret"), std::string::npos);
}

}  // namespace
}  // namespace KelvoGM
