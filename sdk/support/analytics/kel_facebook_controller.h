#pragma once
// Starts the social SDK once early in the run, passes the advertiser-tracking permission to it
// once the player has decided (where the platform asks for tracking authorisation) and then
// activates the app with it: not started -> initialising -> ready -> (waiting for the decision)
// -> activated, once per start.

#include <functional>

#include "sdk/gm/kel_gm_idfa_controller.h"

namespace KelvoFacebook {

class KelFacebookController {
 public:
  // What the bridge asks of the tracking authorisation; by default the backend client's.
  struct TrackingFacts {
    std::function<bool()> isAuthorizationNeeded;
    std::function<KelvoGM::Models::IDFAAuthorizationStatus()> status;
  };

  // Starts the SDK (or, when it already runs, goes straight to the ready step).
  static void Initialize();
  // Replaces the tracking facts of the current world (empty members: the defaults).
  static void UseTrackingFacts(TrackingFacts facts);
  // True once the app was activated in this world.
  static bool Activated();
};

}  // namespace KelvoFacebook
