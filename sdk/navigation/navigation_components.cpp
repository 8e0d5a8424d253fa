#include "sdk/navigation/navigation_components.h"

#include "sdk/navigation/blacken_manager.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/overlay_manager.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/navigation/popup_manager.h"

namespace KelvoNavigation {

void RegisterNavigationComponents(engine::ComponentRegistry& r) {
  r.Enum<NavigationType>("NavigationType", {{"Queue", NavigationType::Queue}, {"Stack", NavigationType::Stack}});
  r.Enum<LocationType>("LocationType", {{"Bottom", LocationType::Bottom},
                                        {"Left", LocationType::Left},
                                        {"Top", LocationType::Top},
                                        {"Right", LocationType::Right}});
  r.Record<ListContainer>("ListContainer").Field("List", &ListContainer::List);
  r.Record<NonBlockedObjectInfo>("NonBlockedObjectInfo")
      .Field("Object", &NonBlockedObjectInfo::Object)
      .Field("ContentTypes", &NonBlockedObjectInfo::ContentTypes);

  auto panels = r.Register<PanelManager>("PanelManager");
  DeclareManagerFields(panels);
  auto overlays = r.Register<OverlayManager>("OverlayManager");
  DeclareManagerFields(overlays);
  auto popups = r.Register<PopupManager>("PopupManager");
  PopupManager::DeclareFields(popups);
  auto blacken = r.Register<BlackenManager>("BlackenManager");
  BlackenManager::DeclareFields(blacken);

  auto root = r.Register<OrvNavigation>("OrvNavigation");
  root.Field("PanelManager", &OrvNavigation::PanelManager)
      .Field("PopupManager", &OrvNavigation::PopupManager)
      .Field("OverlayManager", &OrvNavigation::OverlayManager);
  auto nav = r.Register<Nav>("Nav");
  nav.Field("PanelManager", static_cast<engine::Handle<PanelManager> Nav::*>(&OrvNavigation::PanelManager))
      .Field("PopupManager", static_cast<engine::Handle<PopupManager> Nav::*>(&OrvNavigation::PopupManager))
      .Field("OverlayManager", static_cast<engine::Handle<OverlayManager> Nav::*>(&OrvNavigation::OverlayManager));

  auto panelView = r.Register<Models::PanelView>("PanelView");
  DeclareContentBaseFields(panelView);
  auto overlayView = r.Register<Models::OverlayView>("OverlayView");
  Models::OverlayView::DeclareOverlayFields(overlayView);
}

}  // namespace KelvoNavigation
