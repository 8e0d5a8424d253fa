#include "sdk/navigation/nav.h"

#include "engine/core/application.h"
#include "engine/core/world.h"
#include "engine/core/world_local.h"
#include "engine/datetime/datetime.h"
#include "sdk/navigation/overlay_manager.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/navigation/popup_manager.h"

namespace KelvoNavigation {

namespace {
struct NavState {
  engine::Handle<PanelManager> _panel;
  engine::Handle<PopupManager> _popup;
  engine::Handle<OverlayManager> _overlay;
  // The minimum date puts the first press on the main menu far outside the quit window.
  engine::DateTime _lastQuitRequested = engine::DateTime::MinValue();
};

NavState& State() { return engine::WorldLocal<NavState>::Get(); }


// The cached manager, or the one found in the loaded scenes when the cache is empty or gone.
template <class T>
T* Cached(engine::Handle<T>& cache) {
  if (T* manager = cache.get()) return manager;
  engine::World* world = engine::World::Current();
  T* found = world ? world->FindObjectOfType<T>() : nullptr;
  // A failed search stores null, so the next call searches again.
  cache = found;
  return found;
}
}  // namespace

KelvoNavigation::PanelManager* Nav::Panel() { return Cached(State()._panel); }
KelvoNavigation::PopupManager* Nav::Popup() { return Cached(State()._popup); }
KelvoNavigation::OverlayManager* Nav::Overlay() { return Cached(State()._overlay); }

void Nav::HandleEscapeButton() {
  KelvoNavigation::PopupManager* popups = Popup();
  Models::PopupView* popup = popups ? popups->ActivePopupView() : nullptr;
  if (popup && popup->CloseButton.get()) popups->Close();

  KelvoNavigation::PanelManager* panels = Panel();
  if (!panels || !panels->ActiveView()) return;
  if (!panels->CompareActiveContentType(CommonContentTypes::MainMenuPanel)) {
    // A game without a main menu keeps the panel it shows: changing to a panel it cannot open
    // would close this one (a game-over panel without its completion) and leave none. Its panel
    // is then the root, where a back press asks to quit as on a main menu.
    if (panels->Definitions().Find(CommonContentTypes::MainMenuPanel)) {
      panels->ChangePanel(CommonContentTypes::MainMenuPanel);
      return;
    }
  }
  NavState& state = State();
  engine::DateTime now = engine::DateTime::UtcNow();
  if ((now - state._lastQuitRequested).TotalMilliseconds() < kQuitPressMilliseconds) {
    engine::QuitApplication();
    return;
  }
  state._lastQuitRequested = now;
}

}  // namespace KelvoNavigation
