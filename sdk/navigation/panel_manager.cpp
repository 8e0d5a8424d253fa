/*
 * Opens, closes and swaps the one active panel. Opening checks that the layer is free and the
 * definition is a panel, has the base class initialise the view, then passes it the parameters. A
 * change goes through CloseAndDo, which runs the usual Open once the old panel is gone, and Close
 * makes the view report itself closed within the call.
 */
#include "sdk/navigation/panel_manager.h"

#include <stdexcept>

namespace KelvoNavigation {

using Models::PanelParams;
using Models::PanelView;

PanelView* PanelManager::ActivePanelView() const { return dynamic_cast<PanelView*>(ActiveView()); }

PanelView* PanelManager::Open(const std::string& contentType) { return Open(std::make_shared<PanelParams>(contentType)); }

PanelView* PanelManager::Open(std::shared_ptr<PanelParams> p) {
  if (ActiveView()) {
    Log.Error(ActiveParams()->ContentType + " is ALREADY opened. Close it or use ChangePanel");
    return nullptr;
  }
  if (!p) {
    ContentManagerBase::Log.Error("Content Params could NOT be found!");
    return nullptr;
  }
  Log.Debug("Opening Panel: " + p->ContentType);
  Models::ContentBase* defined = FindDefinition(p->ContentType);
  if (defined && !dynamic_cast<PanelView*>(defined)) {
    // Opening it would leave the layer holding a view it cannot close as a panel.
    Log.Error("Content type " + p->ContentType + " is not defined as a panel!");
    return nullptr;
  }
  auto* view = static_cast<PanelView*>(Initialize(p));
  if (!view) return nullptr;
  view->OpenPanel(std::move(p));
  return view;
}

void PanelManager::ChangePanel(const std::string& contentType) { ChangePanel(std::make_shared<PanelParams>(contentType)); }

void PanelManager::ChangePanel(std::shared_ptr<PanelParams> p) {
  if (!p) {
    ContentManagerBase::Log.Error("Content Params could NOT be found!");
    return;
  }
  // Compared by content type alone: a new record for the shown panel is dropped along with its
  // callbacks.
  if (CompareActiveContentType(p->ContentType)) return;
  Log.Debug("Changing Panel To: " + p->ContentType);
  // The lambda holds its own reference to the record, which keeps it alive through the physics
  // step between closing and opening.
  CloseAndDo([this, p] { Open(p); });
}

PanelView* PanelManager::GetPanelView(const std::string& contentType) const {
  const engine::Handle<Models::ContentBase>* entry = Definitions().Find(contentType);
  if (!entry) throw std::invalid_argument("Content type " + contentType + " is not defined as a panel!");
  return dynamic_cast<PanelView*>(entry->get());
}

void PanelManager::Close() {
  ContentManagerBase::Close();
  PanelView* view = ActivePanelView();
  if (!view) return;
  Log.Debug("Closing Panel: " + ActiveParams()->ContentType);
  view->Close();
  view->OnClosed();
}

void PanelManager::ContentClosed(bool) {
  // The record is read first, because the layer has no active panel once the close has gone
  // through.
  if (ActiveParams()) Log.Debug("Panel Closed: " + ActiveParams()->ContentType);
  ContentManagerBase::ContentClosed(false);
}

}  // namespace KelvoNavigation
