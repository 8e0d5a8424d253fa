#pragma once
// The navigation root: how the whole program reaches the three layer managers, and the back
// button. The state behind these statics belongs to the current world, so a new world starts clean.

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace KelvoNavigation {

class PanelManager;
class PopupManager;
class OverlayManager;

// Placed in the scene with references to the three managers, for the designers; the program
// finds the managers by type and does not read these.
class OrvNavigation : public engine::Component {
 public:
  engine::Handle<KelvoNavigation::PanelManager> PanelManager;
  engine::Handle<KelvoNavigation::PopupManager> PopupManager;
  engine::Handle<KelvoNavigation::OverlayManager> OverlayManager;
};

class Nav : public OrvNavigation {
 public:
  // The managers of the loaded scenes (looked up and cached; null when the scene has none).
  static KelvoNavigation::PanelManager* Panel();
  static KelvoNavigation::PopupManager* Popup();
  static KelvoNavigation::OverlayManager* Overlay();

  // The back button: closes a popup that has a close button, then goes back to the main menu, or
  // on the main menu (or any panel where no main menu is defined) quits on a second press less
  // than one second after the first.
  static void HandleEscapeButton();

  // Milliseconds within which a second back press on the main menu quits.
  static constexpr double kQuitPressMilliseconds = 1000.0;
};

}  // namespace KelvoNavigation
