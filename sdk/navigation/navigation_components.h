#pragma once
// Makes the navigation framework's component types available to content files: the managers,
// the dimming, the navigation root, the concrete PanelView and OverlayView, and the view and
// manager bases whose fields derived views and managers inherit.

#include "engine/content/component_registry.h"

namespace KelvoNavigation {

// Bases ContentBase ("ContentType"), PopupView ("CloseButton", "_closeButtonElements"),
// AsyncPopupView and ContentManagerBase ("Variations"); PanelManager, PopupManager,
// OverlayManager, BlackenManager, OrvNavigation, Nav, PanelView, OverlayView; the records and
// enums they use.
void RegisterNavigationComponents(engine::ComponentRegistry& registry);

}  // namespace KelvoNavigation
