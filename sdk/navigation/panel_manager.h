#pragma once
// The panel layer: exactly one full-screen panel at a time. A change of panel closes the current
// one first (it is reported closed at once) and opens the next one physics time step later, so
// the layer is empty for that step.

#include <memory>
#include <string>

#include "sdk/navigation/content_manager_base.h"
#include "sdk/navigation/panel_view.h"

namespace KelvoNavigation {

class PanelManager : public ContentManagerBase {
 public:
  // The active view as a panel (null when none).
  Models::PanelView* ActivePanelView() const;

  // Opens a panel; refused (null, logged) while another is open.
  Models::PanelView* Open(const std::string& contentType);
  virtual Models::PanelView* Open(std::shared_ptr<Models::PanelParams> p);
  // Replaces the current panel; nothing when that panel is already shown.
  void ChangePanel(const std::string& contentType);
  void ChangePanel(std::shared_ptr<Models::PanelParams> p);
  // The panel view of a content type; throws std::invalid_argument for an undefined type, null
  // when the defined view is not a panel.
  Models::PanelView* GetPanelView(const std::string& contentType) const;
  // Closes the current panel and reports it closed.
  void Close() override;

 protected:
  void ContentClosed(bool isSuccess) override;

  KelvoLog::KelLog Log{"PanelManager", KelvoLog::DebugLevels::Info};
};

}  // namespace KelvoNavigation
