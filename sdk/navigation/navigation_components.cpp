/*
 * Ties the names used in content files to the framework's C++ types and fields. A single function
 * fills the registry with enums and records, then managers, the navigation root and views. It has
 * to run before a scene using these names is loaded, as the test fixture does.
 */
#include "sdk/navigation/navigation_components.h"

#include "sdk/navigation/async_popup_view.h"
#include "sdk/navigation/blacken_manager.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/overlay_manager.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/navigation/popup_manager.h"

namespace KelvoNavigation {

void RegisterNavigationComponents(engine::ComponentRegistry& r) {
  // The strings are what content files spell out, so renaming one breaks the content that uses it,
  // even if the C++ enumerator stays the same.
  r.Enum<NavigationType>("NavigationType", {{"Queue", NavigationType::Queue}, {"Stack", NavigationType::Stack}});
  r.Enum<LocationType>("LocationType", {{"Bottom", LocationType::Bottom},
                                        {"Left", LocationType::Left},
                                        {"Top", LocationType::Top},
                                        {"Right", LocationType::Right}});
  r.Record<ListContainer>("ListContainer").Field("List", &ListContainer::List);
  r.Record<NonBlockedObjectInfo>("NonBlockedObjectInfo")
      .Field("Object", &NonBlockedObjectInfo::Object)
      .Field("ContentTypes", &NonBlockedObjectInfo::ContentTypes);

  // Registered as a base so that Variations is declared once for the managers derived from it;
  // their own entries below add no fields.
  r.RegisterBase<ContentManagerBase>("ContentManagerBase").Field("Variations", &ContentManagerBase::Variations);
  r.Register<PanelManager>("PanelManager");
  r.Register<PopupManager>("PopupManager");
  r.Register<OverlayManager>("OverlayManager");
  r.Register<BlackenManager>("BlackenManager");

  r.Register<OrvNavigation>("OrvNavigation")
      .Field("PanelManager", &OrvNavigation::PanelManager)
      .Field("PopupManager", &OrvNavigation::PopupManager)
      .Field("OverlayManager", &OrvNavigation::OverlayManager);
  // Nav derives from OrvNavigation and has no data members of its own, so no field is listed here.
  r.Register<Nav>("Nav");

  r.RegisterBase<Models::ContentBase>("ContentBase").Field("ContentType", &Models::ContentBase::ContentType);
  r.RegisterBase<Models::PopupView>("PopupView");
  r.RegisterBase<Models::AsyncPopupView>("AsyncPopupView");
  r.Register<Models::PanelView>("PanelView");
  r.Register<Models::OverlayView>("OverlayView");
}

}  // namespace KelvoNavigation
