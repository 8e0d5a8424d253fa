/*
 * Keeps the opening record on its own before passing it to the base open, and reports a panel
 * closed in the same call that closes it.
 */
#include "sdk/navigation/panel_view.h"

namespace KelvoNavigation::Models {

void PanelView::OpenPanel(std::shared_ptr<PanelParams> panelParams) {
  _panelParams = panelParams;
  Open(std::move(panelParams));
}

void PanelView::Open(std::shared_ptr<PanelParams> panelParams) { ContentBase::Open(std::move(panelParams)); }

void PanelView::ClosePanel() {
  Close();
  OnClosed();
}

std::shared_ptr<PanelParams> PanelView::GetParameters() const {
  return _panelParams ? _panelParams->CreateShallowCopy() : nullptr;
}

}  // namespace KelvoNavigation::Models
