#pragma once
// The overlay layer (loading, no-internet, consent screens): one overlay at a time, above popups.

#include <memory>
#include <string>

#include "sdk/navigation/content_manager_base.h"
#include "sdk/navigation/overlay_view.h"

namespace KelvoNavigation {

class OverlayManager : public ContentManagerBase {
 public:
  // The active view as an overlay (null when none).
  Models::OverlayView* ActiveOverlayView() const;

  // Opens with default parameters (animated); refused (null, logged) while an overlay is shown.
  Models::OverlayView* Open(const std::string& contentType);
  // Opens with the given record; refused the same way while an overlay is shown.
  virtual Models::OverlayView* Open(std::shared_ptr<Models::OverlayParams> p);
  // The overlay view of a content type; throws std::invalid_argument for an undefined type.
  Models::OverlayView* GetOverlayView(const std::string& contentType) const;
  // Forwards a close-button press to the active overlay.
  void CloseButtonClicked();
  // Closes the active overlay; it reports closed when done.
  void Close() override;

 protected:
  void ContentClosed(bool isSuccess) override;

  KelvoLog::KelLog Log{"OverlayManager", KelvoLog::DebugLevels::Info};

 private:
  bool RefuseWhileActive(const std::string& contentType) const;
};

}  // namespace KelvoNavigation
