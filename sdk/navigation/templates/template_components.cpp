/*
 * Binds component classes to string names and, where given, their handle fields to field names, so
 * that content loaded through the same registry can create and fill them. Both test fixtures call
 * it after the engine and navigation registrations and before loading the scene that uses these
 * names.
 */
#include "sdk/navigation/templates/common_ui_controller.h"
#include "sdk/navigation/templates/template_views.h"

namespace Game::KelvoTemplates {

using namespace UI::Common::Scripts::Views;
using UI::Ad::Scripts::Views::AdsNotReadyOverlay;

void RegisterTemplateComponents(engine::ComponentRegistry& r) {
  r.Register<IDFAAuthorizationOverlay>("IDFAAuthorizationOverlay")
      .Field("_headerText", &IDFAAuthorizationOverlay::_headerText)
      .Field("_descriptionText", &IDFAAuthorizationOverlay::_descriptionText)
      .Field("_laterButton", &IDFAAuthorizationOverlay::_laterButton)
      .Field("_allowButton", &IDFAAuthorizationOverlay::_allowButton)
      .Field("_glowImage", &IDFAAuthorizationOverlay::_glowImage);
  // FindLink and OpenUrl are left out: they are std::function members, set from code.
  r.Register<ConsentOverlay>("ConsentOverlay")
      .Field("_linkText", &ConsentOverlay::_linkText)
      .Field("_okButton", &ConsentOverlay::_okButton);
  r.Register<LoadingOverlay>("LoadingOverlay");
  r.Register<NoInternetOverlay>("NoInternetOverlay");
  r.Register<AdsNotReadyOverlay>("AdsNotReadyOverlay");
  r.Register<UpdateRequiredPopup>("UpdateRequiredPopup").Field("_okButton", &UpdateRequiredPopup::_okButton);
  r.Register<KelButton>("KelButton");
  r.Register<UI::Ad::Scripts::Controllers::AdUiController>("AdUiController");
}

}  // namespace Game::KelvoTemplates
