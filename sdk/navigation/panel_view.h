#pragma once
// The base of every full-screen panel. A panel reports itself open (OnOpened) when it is ready;
// opening does not do it by itself.

#include <memory>

#include "sdk/navigation/content_base.h"
#include "sdk/support/log/kel_log.h"

namespace KelvoNavigation::Models {

class PanelView : public ContentBase {
 public:
  using ContentBase::Open;

  // Stores the record, then opens the view; called by the panel manager.
  void OpenPanel(std::shared_ptr<PanelParams> panelParams);
  // Closes the view and reports it closed.
  void ClosePanel();
  // A shallow copy of the stored record (null before the first open).
  std::shared_ptr<PanelParams> GetParameters() const;

 protected:
  // The view-side open: store the record, activate the object, raise Opening.
  virtual void Open(std::shared_ptr<PanelParams> panelParams);
  // The stored record itself.
  const std::shared_ptr<PanelParams>& Parameters() const { return _panelParams; }

  KelvoLog::KelLog Log{"PanelView", KelvoLog::DebugLevels::Info};

 private:
  std::shared_ptr<PanelParams> _panelParams;
};

}  // namespace KelvoNavigation::Models
