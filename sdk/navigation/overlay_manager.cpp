/*
 * Keeps at most one overlay open and passes opening, closing and button presses to its view. Both
 * open forms go through the same refusal check, then look up the definition, let the base class
 * initialise the view and hand it the parameters. A close starts at the view, which reports back
 * when done, possibly within the call.
 */
#include "sdk/navigation/overlay_manager.h"

#include <stdexcept>

namespace KelvoNavigation {

using Models::OverlayParams;
using Models::OverlayView;

OverlayView* OverlayManager::ActiveOverlayView() const { return dynamic_cast<OverlayView*>(ActiveView()); }

bool OverlayManager::RefuseWhileActive(const std::string& contentType) const {
  if (!ActiveView()) return false;
  Log.Error("Can NOT open " + contentType + " overlay because " + ActiveParams()->ContentType +
            " is ALREADY active!");
  return true;
}

OverlayView* OverlayManager::Open(const std::string& contentType) {
  if (RefuseWhileActive(contentType)) return nullptr;
  return Open(std::make_shared<OverlayParams>(contentType, false, true, true));
}

OverlayView* OverlayManager::Open(std::shared_ptr<OverlayParams> p) {
  if (!p) {
    ContentManagerBase::Log.Error("Content Params could NOT be found!");
    return nullptr;
  }
  // One overlay at a time: a second one would leave the first open and unmanaged.
  if (RefuseWhileActive(p->ContentType)) return nullptr;
  Log.Debug("Opening Overlay: " + p->ContentType);
  // An undefined type passes this check and is left to Initialize; a definition of another view
  // type is turned away here, which keeps the static_cast below valid.
  Models::ContentBase* defined = FindDefinition(p->ContentType);
  if (defined && !dynamic_cast<OverlayView*>(defined)) {
    Log.Error("Content type " + p->ContentType + " is not defined as an overlay!");
    return nullptr;
  }
  auto* view = static_cast<OverlayView*>(Initialize(p));
  if (!view) return nullptr;
  view->OpenOverlay(std::move(p));
  return view;
}

OverlayView* OverlayManager::GetOverlayView(const std::string& contentType) const {
  const engine::Handle<Models::ContentBase>* entry = Definitions().Find(contentType);
  if (!entry) throw std::invalid_argument("Content type " + contentType + " is not defined as an overlay!");
  // Null when the entry exists but its view is not an overlay; a missing entry throws instead.
  return dynamic_cast<OverlayView*>(entry->get());
}

void OverlayManager::Close() {
  ContentManagerBase::Close();
  if (OverlayView* view = ActiveOverlayView()) {
    // Logged before the view closes, because without animation the close is reported inside
    // view->Close().
    Log.Debug("Closing Overlay: " + ActiveParams()->ContentType);
    view->Close();
  }
}

void OverlayManager::ContentClosed(bool) {
  if (ActiveParams()) Log.Debug("Overlay Closed: " + ActiveParams()->ContentType);
  ContentManagerBase::ContentClosed(false);
}

void OverlayManager::CloseButtonClicked() {
  OverlayView* view = ActiveOverlayView();
  if (!view) {
    Log.Error("ActivePopupView is NULL!");
    return;
  }
  view->CloseButtonClicked();
}

}  // namespace KelvoNavigation
