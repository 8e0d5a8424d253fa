/*
 * Exercises remote settings from the handshake reply to typed reads and variables, using simulated
 * time and hand-made HTTP answers. StartClient records each raise of Initialized, so initialized_
 * shows how often completion ran and with what result. Completion trails a receipt by a fixed
 * step, which is why time is run before that list is checked.
 */
#include "sdk/gm/remote_settings.h"

#include <gtest/gtest.h>

#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm.h"

namespace KelvoGM::RemoteSettings {
namespace {

using Status = InitializationStatus;

class RemoteSettingsTest : public testing::GmTest {
 protected:
  // Starts the client; the provider exists before the handshake, as the controller arranges.
  void StartClient() {
    KelGm::Create(KelGmGameSettings());
    provider_ = KelGm::RemoteSettingsShared();
    // Added before Initialize, so that the first completion cannot be missed.
    initToken_ = provider_->Initialized.Add([this](bool received) { initialized_.push_back(received); });
    KelvoUtils::InternetConnectionController::Initialize();
    KelGm::SetKelGmTrackerUrl("https://gm.test/tracker");
    KelGm::Initialize(std::make_shared<KelGmConfig>(7, "key"));
  }
  // The settings text is spliced in as raw JSON, so the caller supplies the outer quotes and
  // escapes the inner ones; an empty text leaves "settings" out of the reply.
  void Answer(std::size_t call, const std::string& settingsText) {
    std::string body = R"({"ServerReturnCode":0,"playerId":42)";
    if (!settingsText.empty()) body += R"(,"settings":)" + settingsText;
    http().Answer(call, 200, body + "}");
  }
  void Run(double seconds) { world().RunFor(seconds, 0.01); }

  std::shared_ptr<KelRemoteSettingsProvider> provider_;
  std::vector<bool> initialized_;
  engine::EventToken initToken_ = 0;
};

TEST_F(RemoteSettingsTest, ValuesAreReadThroughTheirTextForm) {
  StartClient();
  Run(0.05);
  Answer(0, R"("{\"n\":5,\"s\":\"5\",\"x\":\"abc\",\"f\":2.5,\"fs\":\" 2.5 \",\"b\":true,\"bs\":\"TRUE\",)"
            R"(\"nul\":null,\"obj\":{\"a\":1},\"arr\":[1,\"2\",true,null]}")");
  Run(0.05);
  const KelRemoteSettingsProvider& p = *provider_;
  struct IntCase {
    const char* key;
    int expected;
  };
  // The default -7 tells two outcomes apart: present text that does not parse as an int gives 0,
  // while a missing key, null or an object gives -7.
  for (const IntCase& c : {IntCase{"n", 5}, {"s", 5}, {"x", 0}, {"f", 0}, {"b", 0}, {"missing", -7}, {"nul", -7},
                           {"obj", -7}})
    EXPECT_EQ(p.GetInt(c.key, -7), c.expected) << c.key;
  EXPECT_FLOAT_EQ(p.GetFloat("fs", 1), 2.5f);
  EXPECT_FLOAT_EQ(p.GetFloat("n", 1), 5.0f);
  EXPECT_FLOAT_EQ(p.GetFloat("x", 1), 0.0f);
  EXPECT_TRUE(p.GetBool("bs", false));
  EXPECT_TRUE(p.GetBool("b", false));
  EXPECT_FALSE(p.GetBool("x", true));
  EXPECT_TRUE(p.GetBool("missing", true));
  EXPECT_EQ(p.GetString("n", "d"), "5");
  EXPECT_EQ(p.GetString("b", "d"), "True");
  EXPECT_EQ(p.GetString("nul", "d"), "d");
  EXPECT_EQ(p.GetObject("obj", {}).size(), 1u);
  EXPECT_TRUE(p.GetObject("n", {}).empty());
  EXPECT_EQ(p.GetArray("arr", {"d"}), (std::vector<std::string>{"1", "2", "True"}));
  EXPECT_EQ(p.GetArray("n", {"d"}), (std::vector<std::string>{"d"}));
  EXPECT_TRUE(log_.Contains("Incoming object is NOT list!!!!"));
  EXPECT_TRUE(p.HasKey("nul"));
  EXPECT_FALSE(p.HasKey("missing"));
}

TEST_F(RemoteSettingsTest, VariablesFollowEachReceipt) {
  StartClient();
  // Made before the answer, so the attempt in Attach finds nothing received and the default 3
  // stays.
  RemoteInt interval("idfaAuthorizationInterval", 3);
  RemoteBool missing("notSent", true);
  int updates = 0;
  interval.ValueUpdated.Add([&] { ++updates; });
  EXPECT_EQ(static_cast<int>(interval), 3);
  EXPECT_FALSE(interval.IsUpdated);
  Run(0.05);
  Answer(0, R"("{\"idfaAuthorizationInterval\":\"5\",\"name\":\"abc\"}")");
  Run(0.05);
  EXPECT_EQ(static_cast<int>(interval), 5);
  EXPECT_TRUE(interval.IsUpdated);
  EXPECT_EQ(updates, 1);
  // The default true survives only because the missing key stops the update; RemoteBool's own
  // fallback would have made it false.
  EXPECT_TRUE(static_cast<bool>(missing));
  EXPECT_FALSE(missing.IsUpdated);
  EXPECT_TRUE(log_.Contains("Key: 'notSent' does not exist in OrvRemoteSettings."));
  // A variable made after the receipt takes its value at once; text that is no number gives 0.
  RemoteInt late("name", 9);
  EXPECT_EQ(static_cast<int>(late), 0);
  EXPECT_TRUE(late.IsUpdated);
  EXPECT_EQ(late.ToString(), "0");
}

TEST_F(RemoteSettingsTest, AnOfflineFirstRunCompletesEmptyOnePhysicsStepLater) {
  SetOnline(false);
  StartClient();
  EXPECT_EQ(KelGm::Status(), Status::WaitingToConnectInternet);
  EXPECT_TRUE(initialized_.empty());
  // One 0.01 s tick is shorter than the 0.02 s fixed step, so completion must still be pending.
  world().Step(0.01);
  EXPECT_TRUE(initialized_.empty());
  Run(0.04);  // one fixed step (0.02 s) after the keyed wait began
  EXPECT_EQ(initialized_, (std::vector<bool>{false}));
  EXPECT_FALSE(provider_->IsRemoteSettingsReceived);
  EXPECT_EQ(provider_->GetInt("a", 4), 4);
}

TEST_F(RemoteSettingsTest, AnOfflineRunUsesTheCacheThenTheBackendsValues) {
  // Seeded before the client starts, as the cache is read when offline mode is entered.
  store().SetString("settings", R"({"a":7})");
  SetOnline(false);
  StartClient();
  Run(0.05);
  EXPECT_EQ(initialized_, (std::vector<bool>{true}));
  EXPECT_EQ(provider_->GetInt("a", 0), 7);
  SetOnline(true);
  Run(1.1);
  // Answer(0) needs a recorded request, so the test stops here if there is none.
  ASSERT_EQ(http().calls().size(), 1u);
  Answer(0, R"("{\"a\":8}")");
  Run(0.05);
  // The first entry comes from the cached copy, the second from the backend's reply, which also
  // overwrites the store.
  EXPECT_EQ(initialized_, (std::vector<bool>{true, true}));
  EXPECT_EQ(provider_->GetInt("a", 0), 8);
  EXPECT_EQ(store().GetString("settings"), R"({"a":8})");
}

TEST_F(RemoteSettingsTest, AMalformedSettingsTextKeepsTheCachedCopy) {
  store().SetString("settings", R"({"a":7})");
  StartClient();
  Run(0.05);
  // The reply itself is valid JSON, but the string inside it is a cut-off list, so Load fails. The
  // cached a = 7 is then loaded instead, which is why the completion below still reports true.
  Answer(0, R"("[1,2")");
  Run(0.05);
  EXPECT_EQ(store().GetString("settings"), R"({"a":7})");
  EXPECT_EQ(initialized_, (std::vector<bool>{true}));
  EXPECT_EQ(provider_->GetInt("a", 0), 7);
  EXPECT_TRUE(KelGm::IsInitialized());
}

}  // namespace
}  // namespace KelvoGM::RemoteSettings
