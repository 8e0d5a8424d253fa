/*
 * Looks up a view by content type, makes it the single active one and relays its open and close
 * reports as manager events. Initialize subscribes to the view, ContentOpened drops the Opened
 * subscription and ContentClosed drops both. Both handlers act on the active view without knowing
 * which view reported. Close only announces the closing, so while a view is shown, CloseAndDo's
 * action waits until that view has reported itself closed.
 */
#include "sdk/navigation/content_manager_base.h"

#include "sdk/support/routines/coroutine_controller.h"

namespace KelvoNavigation {

using Models::ContentBase;
using Models::ContentParams;

ContentManagerBase::ContentManagerBase() { Variations.Set(kDefaultVariation, ContentDefinitionDictionary{}); }

const ContentDefinitionDictionary& ContentManagerBase::Definitions() const {
  if (const ContentDefinitionDictionary* defs = Variations.Find(kDefaultVariation)) return *defs;
  Log.Error(std::string("Variation ") + kDefaultVariation + " definitions does not exist. Fallback to Default.");
  return _noDefinitions;
}

ContentBase* ContentManagerBase::FindDefinition(const std::string& contentType) const {
  const engine::Handle<ContentBase>* view = Definitions().Find(contentType);
  return view ? view->get() : nullptr;
}

void ContentManagerBase::Start() {
  // Indexed by the view's runtime class for GetDefinition. emplace keeps the first entry when two
  // views share a class, and views added after Start are found by content type only.
  for (const auto& [contentType, view] : Definitions())
    if (ContentBase* v = view.get()) _typeDictionary.emplace(typeid(*v), contentType);
}

void ContentManagerBase::OnDestroy() {
  if (ContentBase* view = _activeView.get()) Unsubscribe(view);
}

void ContentManagerBase::AddDefinition(const std::string& contentType, ContentBase* view,
                                       const std::string& variation) {
  if (!Variations.ContainsKey(variation)) {
    Log.Warning("Variation " + variation + " does not exist. Adding new.");
    Variations.Set(variation, ContentDefinitionDictionary{});
  }
  ContentDefinitionDictionary& table = Variations[variation];
  if (table.ContainsKey(contentType)) {
    Log.Error(contentType + " alreadys EXISTS in definitions!");
    return;
  }
  table.Set(contentType, engine::Handle<ContentBase>(view));
}

ContentBase* ContentManagerBase::Initialize(std::shared_ptr<ContentParams> params) {
  if (!params) {
    Log.Error("Content Params could NOT be found!");
    return nullptr;
  }
  ContentBase* view = FindDefinition(params->ContentType);
  if (!view) {
    Log.Error("Content Definition could NOT be found!");
    return nullptr;
  }
  // Copied because params is moved into _activeParams before the later events are raised.
  const std::string contentType = params->ContentType;
  // Raised while ActiveView and ActiveParams still describe the previous state; a listener needs
  // the argument to know what is coming.
  _opening.Raise(contentType);
  _activeParams = std::move(params);
  _activeView = view;
  _activeViewChanged.Raise(contentType);
  // A view that was closed before it ever opened still holds its Opened subscription.
  Unsubscribe(view);
  view->Opened().Add(this, &ContentManagerBase::ContentOpened);
  view->Closed().Add(this, &ContentManagerBase::ContentClosed);
  return view;
}

void ContentManagerBase::Unsubscribe(ContentBase* view) {
  view->Opened().Remove(this, &ContentManagerBase::ContentOpened);
  view->Closed().Remove(this, &ContentManagerBase::ContentClosed);
}

void ContentManagerBase::ContentOpened() {
  ContentBase* view = _activeView.get();
  if (!view) {
    Log.Error("ActiveView is NULL!");
    return;
  }
  view->Opened().Remove(this, &ContentManagerBase::ContentOpened);
  const std::string contentType = _activeParams->ContentType;
  _opened.Raise(contentType);
  Log.Info("Content Opened: " + contentType);
}

void ContentManagerBase::ContentClosed(bool) {
  ContentBase* view = _activeView.get();
  if (!view) {
    Log.Error("ActiveView is NULL!");
    return;
  }
  // Copied first, since the reset below may destroy the record. The active view is cleared before
  // Closed is raised, so a listener can open the next screen at once without that new state being
  // wiped.
  const std::string contentType = _activeParams->ContentType;
  Unsubscribe(view);
  _activeView.reset();
  _activeParams.reset();
  _closed.Raise(contentType);
}

void ContentManagerBase::Close() {
  if (_activeView.get()) _closing.Raise(_activeParams->ContentType);
}

bool ContentManagerBase::CompareActiveContentType(const std::string& contentType) const {
  return _activeView.get() && _activeParams && _activeParams->ContentType == contentType;
}

void ContentManagerBase::CloseAndDo(std::function<void()> action) {
  if (!_activeView.get()) {
    if (action) action();
    return;
  }
  if (action) _doAfterCloseAction = std::move(action);
  // Subscribed before Close, as a view may report itself closed within that call.
  _closed.Add(this, &ContentManagerBase::OnClosedForCloseAndDo);
  Close();
}

void ContentManagerBase::OnClosedForCloseAndDo(const std::string&) {
  _closed.Remove(this, &ContentManagerBase::OnClosedForCloseAndDo);
  engine::Handle<ContentManagerBase> self(this);
  KelvoCoroutine::CoroutineController::DoAfterFixedUpdate([self] {
    ContentManagerBase* manager = self.get();
    if (!manager) return;  // the manager went with its scene during that step
    // Moved out and cleared before it runs, so the action may itself call CloseAndDo and store a
    // new one; the explicit null is needed because a moved-from std::function has no specified
    // content.
    if (auto action = std::move(manager->_doAfterCloseAction)) {
      manager->_doAfterCloseAction = nullptr;
      action();
    }
  });
}

}  // namespace KelvoNavigation
