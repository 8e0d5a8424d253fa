/*
 * Keeps one shared backdrop behind whichever popup or overlay is showing, driven by the opening
 * and closed events of the two managers. An overlay takes precedence: while one is active, popup
 * events neither move the backdrop, hide it nor make it transparent, and it returns to the popup
 * root once the overlay has closed. Listed objects can be lifted onto the backdrop for certain
 * content types, so they travel with it as its children, and go back to their recorded parents
 * otherwise.
 */
#include "sdk/navigation/blacken_manager.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/overlay_manager.h"
#include "sdk/navigation/popup_manager.h"

namespace KelvoNavigation {

namespace {
// True for an empty string too, since all_of holds on an empty range. The unsigned char parameter
// matters: isspace is undefined for negative char values.
bool Blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}
bool Lists(const std::vector<std::string>& types, const std::string& type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}
}  // namespace

// Parents and the starting alpha are recorded before any handler is subscribed, because the
// handlers change both and later restore from these records. A manager that is absent here is
// skipped, and its events are never followed.
void BlackenManager::Awake() {
  for (NonBlockedObjectInfo& info : _nonBlockedObjects)
    if (engine::GameObject* o = info.Object.get())
      if (engine::Transform* parent = o->transform().parent()) info.OriginalParent = &parent->gameObject();
  if (engine::Image* image = _backgroundObjectImage.get()) _initialAlphaValue = image->color.a;
  if (OverlayManager* overlays = Nav::Overlay()) {
    _overlays = overlays;
    overlays->Opening().Add(this, &BlackenManager::OnOverlayOpening);
    overlays->Closed().Add(this, &BlackenManager::OnOverlayClosed);
  }
  if (PopupManager* popups = Nav::Popup()) {
    _popups = popups;
    popups->Opening().Add(this, &BlackenManager::OnPopupOpening);
    popups->Closed().Add(this, &BlackenManager::OnPopupClosed);
    popups->AllPopupsClosed().Add(this, &BlackenManager::OnAllPopupsClosed);
    popups->PopupsHeldBack().Add(this, &BlackenManager::OnAllPopupsClosed);
  }
}

// Mirrors the subscriptions in Awake, going through the stored managers rather than Nav, so a
// manager that has already gone is skipped.
void BlackenManager::OnDestroy() {
  if (OverlayManager* overlays = _overlays.get()) {
    overlays->Opening().Remove(this, &BlackenManager::OnOverlayOpening);
    overlays->Closed().Remove(this, &BlackenManager::OnOverlayClosed);
  }
  if (PopupManager* popups = _popups.get()) {
    popups->Opening().Remove(this, &BlackenManager::OnPopupOpening);
    popups->Closed().Remove(this, &BlackenManager::OnPopupClosed);
    popups->AllPopupsClosed().Remove(this, &BlackenManager::OnAllPopupsClosed);
    popups->PopupsHeldBack().Remove(this, &BlackenManager::OnAllPopupsClosed);
  }
}

bool BlackenManager::PopupActive() const {
  PopupManager* popups = _popups.get();
  return popups && popups->ActiveView();
}

bool BlackenManager::OverlayActive() const {
  OverlayManager* overlays = _overlays.get();
  return overlays && overlays->ActiveView();
}

// A blank name in the state means "not given" and is filled from the active view, so an opening
// event passes just its own type and a closed event passes neither.
void BlackenManager::HandleElementElevation(const ViewState& state) {
  engine::GameObject* backdrop = _backgroundObject.get();
  if (!backdrop) return;
  for (NonBlockedObjectInfo& info : _nonBlockedObjects) {
    engine::GameObject* object = info.Object.get();
    if (!object) continue;
    std::string overlay = state.Overlay;
    if (Blank(overlay)) {
      OverlayManager* overlays = _overlays.get();
      overlay = overlays && overlays->ActiveView() ? overlays->ActiveParams()->ContentType : std::string();
    }
    std::string popup = state.Popup;
    if (Blank(popup)) {
      PopupManager* popups = _popups.get();
      popup = popups && popups->ActiveView() ? popups->ActiveParams()->ContentType : std::string();
    }
    // The overlay's type decides whenever there is one; the popup's counts only without it. An
    // object listing just "PopupA" is lifted while PopupA is alone, but goes back to its parent
    // when OverlayA opens above it.
    if ((Blank(overlay) && Lists(info.ContentTypes, popup)) || Lists(info.ContentTypes, overlay)) {
      object->transform().SetParent(&backdrop->transform(), true);
      return;  // the pass ends at the first object it lifts
    }
    // An object that had no parent in Awake has nowhere to return to and stays where it is.
    if (engine::GameObject* parent = info.OriginalParent.get()) {
      object->transform().SetParent(&parent->transform(), true);
      object->transform().SetAsFirstSibling();
    }
  }
}

// First sibling puts the backdrop ahead of the root's other children; lifted objects move along
// with it.
void BlackenManager::ShowBackdropUnder(engine::GameObject* root) {
  engine::GameObject* backdrop = _backgroundObject.get();
  if (!backdrop || !root) return;
  backdrop->transform().SetParent(&root->transform(), true);
  backdrop->transform().SetAsFirstSibling();
}

void BlackenManager::SetBackdropAlpha(float alpha) {
  if (engine::Image* image = _backgroundObjectImage.get()) image->color.a = alpha;
}

bool BlackenManager::IsTransparent(const std::string& popupType) const {
  PopupManager* popups = _popups.get();
  return popups && Lists(popups->PopupsWithTransparentBackground(), popupType);
}

void BlackenManager::OnOverlayOpening(const std::string& contentType) {
  if (engine::GameObject* backdrop = _backgroundObject.get(); backdrop && !backdrop->activeSelf())
    backdrop->SetActive(true);
  // The overlay dims even over a popup that has none of its own.
  SetBackdropAlpha(_initialAlphaValue);
  HandleElementElevation({std::string(), contentType});
  ShowBackdropUnder(_overlayRoot.get());
}

void BlackenManager::OnPopupOpening(const std::string& contentType) {
  // The backdrop is shared: while an overlay holds it, the overlay's dimming stays.
  if (!OverlayActive() && IsTransparent(contentType)) SetBackdropAlpha(0);
  HandleElementElevation({contentType, std::string()});
  if (OverlayActive()) return;  // the backdrop stays with the overlay
  if (engine::GameObject* backdrop = _backgroundObject.get(); backdrop && !backdrop->activeSelf())
    backdrop->SetActive(true);
  ShowBackdropUnder(_popupRoot.get());
}

void BlackenManager::OnOverlayClosed(const std::string&) {
  HandleElementElevation({});
  if (!PopupActive()) {
    if (engine::GameObject* backdrop = _backgroundObject.get()) backdrop->SetActive(false);
    return;
  }
  // PopupActive has just proved the manager present. Alpha is set again because OnOverlayOpening
  // raised it, and a popup opened under the overlay left it alone.
  if (IsTransparent(_popups.get()->ActiveParams()->ContentType)) SetBackdropAlpha(0);
  ShowBackdropUnder(_popupRoot.get());
}

void BlackenManager::OnPopupClosed(const std::string&) {
  SetBackdropAlpha(_initialAlphaValue);
  HandleElementElevation({});
}

// Also handles popups being held back. With an overlay up, the backdrop is left for
// OnOverlayClosed to hide.
void BlackenManager::OnAllPopupsClosed() {
  if (OverlayActive()) return;
  if (engine::GameObject* backdrop = _backgroundObject.get()) backdrop->SetActive(false);
}

}  // namespace KelvoNavigation
