#pragma once
// Glue between the backend client and the template views: the update-required popup and the
// custom tracking-authorisation overlay. Initialize runs once per world before the first scene.

#include <memory>
#include <string>

#include "engine/content/component_registry.h"
#include "engine/core/component.h"
#include "sdk/navigation/content_params.h"

namespace Game::KelvoTemplates::UI::Common::Scripts::Models {

// A tracking-authorisation request: whether it comes from the game's start and whether it is the
// first one; both are passed to the system request and reported.
class IDFAAuthorizationOverlayParams : public KelvoNavigation::Models::OverlayParams {
 public:
  IDFAAuthorizationOverlayParams(bool openedAtStart, bool isInitial, std::string contentType, bool ignoreCloseButton,
                                 bool showBackgroundImage, bool animationEnabled)
      : OverlayParams(std::move(contentType), ignoreCloseButton, showBackgroundImage, animationEnabled),
        OpenedAtStart(openedAtStart),
        IsInitial(isInitial) {}
  bool OpenedAtStart;
  bool IsInitial;
};

}  // namespace Game::KelvoTemplates::UI::Common::Scripts::Models

namespace Game::KelvoTemplates::UI::Common::Scripts::Controllers {

class CommonUiController {
 public:
  static constexpr const char* IDFAAuthorizationOverlay = "IDFAAuthorizationOverlay";
  static constexpr const char* UpdateRequiredPopup = "UpdateRequiredPopup";

  // Subscribes to the backend client's update-required and custom-authorisation events.
  static void Initialize();
  // (openedAtStart, isInitial): opens the overlay now, or once the open overlay has closed.
  static void OnIDFACustomUiAuthorizationInitiated(bool openedAtStart, bool isInitial);
  // Registers the update-required popup with the popup manager (stacked).
  static void OnUpdateRequired();
  // One-shot: unsubscribes itself and opens the overlay with the latest request's flags.
  static void OverlayOnClosed(const std::string& contentType);
};

}  // namespace Game::KelvoTemplates::UI::Common::Scripts::Controllers

namespace Game::KelvoTemplates::UI::Ad::Scripts::Models {
struct AdContentTypes {
  static constexpr const char* AdsNotReadyOverlay = "AdsNotReadyOverlay";
};
}  // namespace Game::KelvoTemplates::UI::Ad::Scripts::Models

namespace Game::KelvoTemplates::UI::Ad::Scripts::Controllers {
// A place for advertising glue; nothing to wire yet.
class AdUiController : public engine::Component {
 public:
  static void Initialize() {}
};
}  // namespace Game::KelvoTemplates::UI::Ad::Scripts::Controllers

namespace Game::KelvoTemplates {
// Registers the template views and KelButton with their fields.
void RegisterTemplateComponents(engine::ComponentRegistry& registry);
}  // namespace Game::KelvoTemplates
