#pragma once
// The dimming backdrop: one full-screen image moved behind whichever popup or overlay is showing
// (the overlay wins while both are), made transparent for designated popups while no overlay
// holds it, hidden when nothing needs it. Designated objects of the screen underneath can be
// lifted above the dimming while given popups or overlays are up. The backdrop has no fade: it is
// shown, moved and hidden at once.

#include <string>
#include <vector>

#include "engine/content/component_registry.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/ui/graphic.h"

namespace KelvoNavigation {

class PopupManager;
class OverlayManager;

// A UI object kept visible above the dimming while any of its content types is up.
struct NonBlockedObjectInfo {
  engine::Handle<engine::GameObject> Object;
  engine::Handle<engine::GameObject> OriginalParent;  // recorded when the manager wakes
  std::vector<std::string> ContentTypes;
};

// The content types becoming active (empty when not concerned).
struct ViewState {
  std::string Popup;
  std::string Overlay;
};

class BlackenManager : public engine::Component {
 public:
  static void DeclareFields(engine::TypeBuilder<BlackenManager>& t) {
    t.Field("_popupRoot", &BlackenManager::_popupRoot)
        .Field("_overlayRoot", &BlackenManager::_overlayRoot)
        .Field("_backgroundObject", &BlackenManager::_backgroundObject)
        .Field("_backgroundObjectImage", &BlackenManager::_backgroundObjectImage)
        .Field("_nonBlockedObjects", &BlackenManager::_nonBlockedObjects);
  }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  void OnOverlayOpening(const std::string& contentType);
  void OnPopupOpening(const std::string& contentType);
  void OnOverlayClosed(const std::string& contentType);
  void OnPopupClosed(const std::string& contentType);
  void OnAllPopupsClosed();
  void HandleElementElevation(const ViewState& state);
  void ShowBackdropUnder(engine::GameObject* root);
  void SetBackdropAlpha(float alpha);
  // Whether a popup of this type is listed with a transparent background.
  bool IsTransparent(const std::string& popupType) const;
  bool PopupActive() const;
  bool OverlayActive() const;

  engine::Handle<engine::GameObject> _popupRoot;
  engine::Handle<engine::GameObject> _overlayRoot;
  engine::Handle<engine::GameObject> _backgroundObject;
  engine::Handle<engine::Image> _backgroundObjectImage;
  std::vector<NonBlockedObjectInfo> _nonBlockedObjects;
  float _initialAlphaValue = 1.0f;

  engine::Handle<PopupManager> _popups;
  engine::Handle<OverlayManager> _overlays;
};

}  // namespace KelvoNavigation
