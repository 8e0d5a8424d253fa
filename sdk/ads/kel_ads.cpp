/*
 * Forwards rewarded-video calls to the one service registered in the current world. The service
 * pointer and the enabled flag are kept per world, so worlds do not affect each other; the service
 * is not owned here.
 */
#include "sdk/ads/kel_ads.h"

#include "engine/core/world_local.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/kel_gm_reporting.h"

namespace KelvoAds {
namespace {

struct AdsState {
  IRewardedAdService* service = nullptr;
  bool enabled = true;
};

AdsState& State() { return engine::WorldLocal<AdsState>::Get(); }

}  // namespace

void KelAds::SetService(IRewardedAdService* service) { State().service = service; }
IRewardedAdService* KelAds::Service() { return State().service; }
void KelAds::SetEnabled(bool enabled) { State().enabled = enabled; }
bool KelAds::Enabled() { return State().enabled; }

bool KelAds::IsRewardedReady() {
  const AdsState& s = State();
  return s.enabled && s.service && s.service->IsReady();
}

void KelAds::ShowRewarded(RewardedAdCallbacks callbacks) {
  AdsState& s = State();
  if (!s.enabled || !s.service) {
    if (callbacks.onFailed) callbacks.onFailed(s.enabled ? "no advertising service" : "advertisements are off");
    return;
  }
  // Readiness is left to the service, which answers through onFailed when it has no video.
  s.service->Show(std::move(callbacks));
}

void KelAds::ReportImpression(const std::string& network, double revenue) {
  // Without a reporting object the impression is dropped silently.
  if (KelvoGM::KelGmReporting* reporting = KelvoGM::KelGm::Reporting())
    reporting->SaveAdWatched(KelvoGM::ImpressionData{"RewardedVideo", network, "RewardedVideo", 1, revenue});
}

}  // namespace KelvoAds
