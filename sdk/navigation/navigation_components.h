#pragma once
// Makes the navigation framework's component types available to content files: the managers,
// the dimming, the navigation root, and the concrete PanelView and OverlayView. Derived views
// declare the base fields with the Declare* helpers below.

#include "engine/content/component_registry.h"
#include "sdk/navigation/content_base.h"
#include "sdk/navigation/content_manager_base.h"

namespace KelvoNavigation {

// The fields every view has: "ContentType".
template <class T>
void DeclareContentBaseFields(engine::TypeBuilder<T>& t) {
  t.Field("ContentType", static_cast<std::string T::*>(&Models::ContentBase::ContentType));
}

// The fields every manager has: "Variations".
template <class T>
void DeclareManagerFields(engine::TypeBuilder<T>& t) {
  t.Field("Variations", static_cast<UiVariationsDictionary T::*>(&ContentManagerBase::Variations));
}

// PanelManager, PopupManager, OverlayManager, BlackenManager, OrvNavigation, Nav, PanelView,
// OverlayView and the records they use.
void RegisterNavigationComponents(engine::ComponentRegistry& registry);

}  // namespace KelvoNavigation
