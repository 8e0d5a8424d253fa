// The sponsored card stand-in: when a video is ready, what a showing pays and records.

#include "sdk/ads/local_rewarded_ad.h"

#include <gtest/gtest.h>

#include "engine/datetime/utc_clock.h"
#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/kel_gm_session_reporting.h"
#include "sdk/support/net/internet_connection_controller.h"

namespace KelvoAds {
namespace {

// Runs the card inside a world with a working backend client, because each showing is recorded
// through the client's session reporting.
class LocalRewardedAdTest : public KelvoGM::testing::GmClientTest {
 protected:
  void SetUp() override {
    InitializeClient();
    Run(0.1);
    CompleteHandshake(R"({"ServerReturnCode":0,"playerId":42})");
    engine::GameObject* root = world().CreateObject("SponsoredCard");
    root->SetActive(false);  // its fields are set before it wakes, as content sets them
    engine::GameObject* card = world().CreateObject("Card", &root->transform());
    engine::GameObject* countdown = world().CreateObject("Countdown", &card->transform());
    engine::GameObject* close = world().CreateObject("Close", &card->transform());
    ad = root->AddComponent<LocalRewardedAd>();
    ad->_card = card;
    ad->_countdownText = countdown->AddComponent<engine::Text>();
    ad->_closeButton = close->AddComponent<engine::Button>();
    // Waking the root runs Awake, which connects the close button, hides the card and starts the
    // first load. The fields must be set by now, and load times in the tests count from here.
    root->SetActive(true);
  }
  // Shows a video and records what it tells.
  void Show() {
    // Goes through the KelAds front, so a failure may come from the front or from the card itself.
    RewardedAdCallbacks cb;
    cb.onReward = [this] { ++rewards; };
    cb.onClosed = [this](bool r) { closed.push_back(r); };
    cb.onFailed = [this](const std::string& why) { failures.push_back(why); };
    KelAds::ShowRewarded(std::move(cb));
  }
  // Uses the session reporting without a null check, so it relies on the client set up in SetUp.
  std::string Raw() { return KelvoGM::KelGm::SessionReporting()->RawImpressionData(); }

  LocalRewardedAd* ad = nullptr;
  int rewards = 0;
  std::vector<bool> closed;
  std::vector<std::string> failures;
};

TEST_F(LocalRewardedAdTest, ReadyOnlyAfterItsLoadTimeWhileOnlineAndWhileEnabled) {
  EXPECT_EQ(KelAds::Service(), ad);
  EXPECT_FALSE(KelAds::IsRewardedReady()) << "the first seconds after start";
  // 2.5 seconds and then 3.1 in total fall on either side of the 3 second load time.
  Run(ad->_loadSeconds - 0.5);
  EXPECT_FALSE(KelAds::IsRewardedReady());
  Run(0.6);
  EXPECT_TRUE(KelAds::IsRewardedReady());
  SetOnline(false);
  Run(1.5);  // the connection monitor looks every second
  EXPECT_FALSE(KelAds::IsRewardedReady()) << "offline";
  SetOnline(true);
  Run(1.5);
  EXPECT_TRUE(KelAds::IsRewardedReady());
  KelAds::SetEnabled(false);
  EXPECT_FALSE(KelAds::IsRewardedReady()) << "switched off";
  // With videos switched off the front calls onFailed itself and the service's Show is not
  // reached, although a video is loaded.
  Show();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_FALSE(ad->showing());
  EXPECT_EQ(Raw(), "{}") << "nothing shown, nothing recorded";
}

TEST_F(LocalRewardedAdTest, TheRewardComesWhenTheCountdownEndsAndEachShowingIsOneImpression) {
  // Here the service exists and is enabled, so the refusal comes from LocalRewardedAd::Show.
  Show();
  ASSERT_EQ(failures.size(), 1u) << "not loaded yet: fails at once";
  EXPECT_TRUE(closed.empty());
  Run(ad->_loadSeconds + 0.1);
  Show();
  ASSERT_TRUE(ad->showing());
  EXPECT_TRUE(ad->_card->activeSelf());
  EXPECT_FALSE(KelAds::IsRewardedReady()) << "one video at a time";
  EXPECT_EQ(Raw(), R"({"impressionDataList":[{"g":"RewardedVideo","n":"Local","f":"RewardedVideo","c":1,"r":0.0}]})");
  EXPECT_EQ(ad->_countdownText->text, "Reward in 5");
  // 4.7 of 5 seconds are watched; the 0.3 left round up to 1. The next 0.4 take the total to 5.1
  // and past the end.
  Run(ad->_watchSeconds - 0.3);
  EXPECT_EQ(rewards, 0);
  EXPECT_EQ(ad->_countdownText->text, "Reward in 1");
  Run(0.4);
  EXPECT_EQ(rewards, 1);
  EXPECT_TRUE(ad->rewardEarned());
  EXPECT_TRUE(closed.empty()) << "the card stays until closed";
  ad->_closeButton->onClick.Raise();
  EXPECT_EQ(closed, std::vector<bool>{true});
  EXPECT_FALSE(ad->_card->activeSelf());
  // The second click finds nothing showing and returns early, so onClosed does not run again.
  ad->_closeButton->onClick.Raise();
  EXPECT_EQ(closed.size(), 1u) << "closed once";

  // The next one loads anew; closed early it earns nothing.
  EXPECT_FALSE(KelAds::IsRewardedReady());
  // The close above already started this load, so 3.1 seconds are enough without another request.
  Run(ad->_loadSeconds + 0.1);
  Show();
  // Only 1 of the 5 seconds is watched, so the close reports false.
  Run(1);
  ad->_closeButton->onClick.Raise();
  EXPECT_EQ(closed, (std::vector<bool>{true, false}));
  EXPECT_EQ(rewards, 1);
  // Together with the second already watched this would pass the 5 seconds if closing did not stop
  // the countdown.
  Run(ad->_watchSeconds);
  EXPECT_EQ(rewards, 1) << "no reward after an early close";
  // The count is 2: the video closed early is recorded like the one watched to its end, while the
  // refused first call adds nothing.
  EXPECT_EQ(Raw(), R"({"impressionDataList":[{"g":"RewardedVideo","n":"Local","f":"RewardedVideo","c":2,"r":0.0}]})");
}

}  // namespace
}  // namespace KelvoAds
