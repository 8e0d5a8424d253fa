#pragma once
// Rewarded videos. A service loads one video at a time and shows it full screen; the viewer earns
// the reward by watching it to its end. The game reaches the service through the KelAds front
// (one service per world); every shown video is recorded as an impression with the backend
// client's session reporting.

#include <functional>
#include <string>

namespace KelvoAds {

// What a shown video tells its caller, each at most once, on the main thread.
struct RewardedAdCallbacks {
  std::function<void()> onReward;               // watched to its end: the reward is earned
  std::function<void(bool rewarded)> onClosed;  // the video is gone (after onReward when earned)
  std::function<void(const std::string& reason)> onFailed;  // it could not be shown; nothing else follows
};

class IRewardedAdService {
 public:
  virtual ~IRewardedAdService() = default;
  // Starts loading a video unless one is loaded or loading.
  virtual void Load() = 0;
  // True when a loaded video can be shown now.
  virtual bool IsReady() const = 0;
  // Shows the loaded video; when none is ready, onFailed runs at once.
  virtual void Show(RewardedAdCallbacks callbacks) = 0;
};

class KelAds {
 public:
  // The current world's service (null: none); a service removes itself when it goes.
  static void SetService(IRewardedAdService* service);
  static IRewardedAdService* Service();
  // Whether videos may be shown at all in this world (the "ads" setting); on unless set.
  static void SetEnabled(bool enabled);
  static bool Enabled();
  // True when videos are enabled and the service has one ready.
  static bool IsRewardedReady();
  // Shows a video through the service; disabled or without a service, onFailed runs at once.
  static void ShowRewarded(RewardedAdCallbacks callbacks);
  // Records one shown rewarded video of `network` with the backend client (count 1, `revenue`).
  static void ReportImpression(const std::string& network, double revenue);
};

}  // namespace KelvoAds
