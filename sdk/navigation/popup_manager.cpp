/*
 * Turns popup requests into entries of a wait list and feeds them to the views one at a time.
 * Register and Restore add an entry and start the OpenFromQueue routine, which polls ShouldOpen,
 * lets a frame end pass and takes the front entry. Where the routine ends or is stopped early, an
 * event must start it again: a popup's close, the panel's Opening or the end of the panel's
 * animations. The handles _panelOpeningSource and _animatingPanel remember where listeners are
 * attached, so that they can be removed before a restart or at destruction.
 */
#include "sdk/navigation/popup_manager.h"

#include <algorithm>
#include <stdexcept>

#include "engine/ui/canvas.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace KelvoNavigation {

using KelvoCoroutine::CoroutineController;
using Models::PopupParams;
using Models::PopupView;

bool ListContainer::Contains(const std::string& contentType) const {
  return std::find(List.begin(), List.end(), contentType) != List.end();
}

std::shared_ptr<ViewInfo> ViewInfo::CreateOpenInfo(std::shared_ptr<PopupParams> params) {
  auto info = std::make_shared<ViewInfo>();
  info->Params = std::move(params);
  return info;
}

// The record is taken from the view itself, so a popup that was never opened leaves Params null,
// just as an undefined type does. Restore refuses on that null.
std::shared_ptr<ViewInfo> ViewInfo::CreateRestoreInfo(const std::string& contentType, std::any restoreArgs) {
  auto info = std::make_shared<ViewInfo>();
  info->Restore = true;
  info->RestoreArgs = std::move(restoreArgs);
  PopupManager* popups = Nav::Popup();
  // An undefined type counts as never opened rather than an error thrown at the caller.
  PopupView* view = popups && popups->Definitions().ContainsKey(contentType) ? popups->GetPopupView(contentType) : nullptr;
  if (view) info->Params = std::dynamic_pointer_cast<PopupParams>(view->Params());
  return info;
}

void PopupManager::DeclareFields(engine::TypeBuilder<PopupManager>& t) {
  t.Field("_popupsWithTransparentBackground", &PopupManager::_popupsWithTransparentBackground)
      .Field("_panelBlackListDictionary", &PopupManager::_panelBlackListDictionary)
      .Field("_noDuplicateList", &PopupManager::_noDuplicateList)
      .Field("ShouldOpenPopup", &PopupManager::ShouldOpenPopup, true);
}

void PopupManager::Start() {
  ContentManagerBase::Start();
  // The canvas order is read only here, so a later change to it does not reach the popups. With a
  // canvas at 20 they open at 25; without a canvas _parentOrder stays 0 and they open at 5.
  if (auto* canvas = GetComponent<engine::Canvas>()) _parentOrder = canvas->sortingOrder;
}

void PopupManager::OnDestroy() {
  StopOpeningRoutine();
  ForgetPanelAnimations();
  if (PanelManager* panels = _panelOpeningSource.get()) panels->Opening().Remove(this, &PopupManager::OnPanelOpening);
  ContentManagerBase::OnDestroy();
}

PopupView* PopupManager::ActivePopupView() const { return dynamic_cast<PopupView*>(ActiveView()); }

PopupView* PopupManager::GetPopupView(const std::string& contentType) const {
  const engine::Handle<Models::ContentBase>* entry = Definitions().Find(contentType);
  if (!entry) throw std::invalid_argument("Content type " + contentType + " is not defined as a popup!");
  // A type that is defined but whose view is no popup gives null here, not an exception.
  return dynamic_cast<PopupView*>(entry->get());
}

bool PopupManager::ExistsInQueue(const std::string& contentType) const {
  for (const auto& info : _waitStackQueue)
    if (info && info->Params && info->Params->ContentType == contentType) return true;
  return false;
}

// The answer depends on the panel shown at the moment of the call, so the same entry can be
// refused now and pass after a panel change. With no active panel nothing is blacklisted.
bool PopupManager::IsBlacklisted(const Models::ContentParams* params) const {
  if (!params) return false;
  PanelManager* panels = Nav::Panel();
  if (!panels || !panels->ActiveView()) return false;
  const ListContainer* list = _panelBlackListDictionary.Find(panels->ActiveParams()->ContentType);
  return list && list->Contains(params->ContentType);
}

void PopupManager::Register(const std::string& contentType, NavigationType navigationType) {
  Register(std::make_shared<PopupParams>(contentType, navigationType, false));
}

void PopupManager::Register(std::shared_ptr<PopupParams> p) {
  if (!p) {
    ContentManagerBase::Log.Error("Content Params could NOT be found!");
    return;
  }
  Log.Debug("REGISTER POPUP: " + p->ToString());
  std::shared_ptr<ViewInfo> info = ViewInfo::CreateOpenInfo(p);
  // Tested before the event below, so a discarded request raises nothing and starts no routine.
  // Types outside the list may wait several times.
  if (_noDuplicateList.Contains(p->ContentType) &&
      (CompareActiveContentType(p->ContentType) || ExistsInQueue(p->ContentType))) {
    Log.Error("Same content with type " + p->ContentType + " exists in queue. Discarding...");
    return;
  }
  _incomingPopupScreen.Raise();
  // Runs before the entry joins the list, so ShouldOpen judges the old front, and false keeps it
  // from attaching a listener. A held-back request goes to the front even when Queue was asked
  // for, and the caller's own record is changed. With PopupB blacklisted on the current panel,
  // queueing PopupA and then PopupB leaves PopupB first.
  if (IsBlacklisted(p.get()) || !ShouldOpen(false)) p->NavigationType = NavigationType::Stack;
  if (p->NavigationType == NavigationType::Stack) {
    _waitStackQueue.Push(std::move(info));
  } else {
    _waitStackQueue.Enqueue(std::move(info));
  }
  StartOpeningRoutine(false);
}

bool PopupManager::Restore(const std::string& contentType, std::any restoreArgs) {
  std::shared_ptr<ViewInfo> info = ViewInfo::CreateRestoreInfo(contentType, std::move(restoreArgs));
  if (!info->Params) {
    Log.Error("ATTEMPTED TO RESTORE A POPUP NEVER OPENED BEFORE! THIS IS NOT ALLOWED!");
    return false;
  }
  Log.Debug("REGISTER POPUP FOR RESTORE: " + info->Params->ToString());
  _incomingPopupScreen.Raise();
  _waitStackQueue.Push(std::move(info));
  StartOpeningRoutine(false);
  return true;
}

// The order of the tests matters: ForceShow on the front entry overrides both blacklist tests, but
// not the master switch. A true result does not mean that the layer is free; OpenFromQueue looks
// for an active popup separately.
bool PopupManager::ShouldOpen(bool shouldRegisterForPanelOpen) {
  std::shared_ptr<ViewInfo> front = _waitStackQueue.PeekStack();
  if (ShouldOpenPopup && front && front->Params && front->Params->ForceShow) return true;
  // A popup that stayed up through a panel change can be blacklisted on the new panel, and then
  // holds back the whole list.
  if (ActiveView() && IsBlacklisted(ActiveParams().get())) {
    if (shouldRegisterForPanelOpen) WaitForPanelOpening();
    return false;
  }
  // With an empty list only the switch decides, which lets the routine leave its loop and report
  // the idle layer.
  if (!front) return ShouldOpenPopup;
  if (IsBlacklisted(front->Params.get())) {
    if (shouldRegisterForPanelOpen) WaitForPanelOpening();
    return false;
  }
  return ShouldOpenPopup;
}

// Attaches to a given panel manager once, however often the test fails. When called from inside
// the opening routine, the current pass still runs on to its next co_yield, so PopupsHeldBack can
// still be raised after the stop.
void PopupManager::WaitForPanelOpening() {
  PanelManager* panels = Nav::Panel();
  if (panels && _panelOpeningSource.get() != panels) {
    if (PanelManager* old = _panelOpeningSource.get()) old->Opening().Remove(this, &PopupManager::OnPanelOpening);
    panels->Opening().Add(this, &PopupManager::OnPanelOpening);
    _panelOpeningSource = panels;
  }
  StopOpeningRoutine();
}

// Serves one panel opening and then detaches. The new routine starts with false because the new
// panel may have entry animations of its own to wait for.
void PopupManager::OnPanelOpening(const std::string&) {
  if (PanelManager* panels = _panelOpeningSource.get()) panels->Opening().Remove(this, &PopupManager::OnPanelOpening);
  _panelOpeningSource.reset();
  // A panel replaced before its entry animations ended never reports them: wait on the new one.
  ForgetPanelAnimations();
  StartOpeningRoutine(false);
}

// Drops the wait for a panel change as well, so the same wait is not resumed a second time by the
// next panel. True skips the animation test, since the panel has just reported the end.
void PopupManager::OnAllAnimationsFinished(bool) {
  ForgetPanelAnimations();
  if (PanelManager* panels = _panelOpeningSource.get()) panels->Opening().Remove(this, &PopupManager::OnPanelOpening);
  _panelOpeningSource.reset();
  StartOpeningRoutine(true);
}

void PopupManager::ForgetPanelAnimations() {
  // The handler is a raw pointer to the same view as the handle, so it is used only while the
  // handle still yields that view.
  if (_animatingPanel.get() && _animationsHandler)
    _animationsHandler->AllAnimationsFinished().Remove(this, &PopupManager::OnAllAnimationsFinished);
  _animatingPanel.reset();
  _animationsHandler = nullptr;
}

void PopupManager::StartOpeningRoutine(bool skipAnimations) {
  engine::Routine routine = OpenFromQueue(skipAnimations);
  // The key must be generated before the routine is moved away; StopOpeningRoutine needs it later.
  _openFromQueueCoroutine = CoroutineController::GenerateKey(routine);
  CoroutineController::StartCoroutine(std::move(routine), true);
}

void PopupManager::StopOpeningRoutine() {
  if (!_openFromQueueCoroutine.empty() && CoroutineController::IsCoroutineRunning(_openFromQueueCoroutine))
    CoroutineController::StopCoroutine(_openFromQueueCoroutine);
}

bool PopupManager::IsIdle() const { return !ActiveView() && _waitStackQueue.Count() == 0; }

engine::Routine PopupManager::OpenFromQueue(bool skipAnimations) {
  // Once per routine each: the layer stays as it is until something starts a new one.
  bool reportedIdle = false;
  bool reportedHeldBack = false;
  // Repeated at frame ends while the master switch is off. A blacklist instead stops the routine
  // from within ShouldOpen, and the next panel starts a new one.
  while (!ShouldOpen(true)) {
    if (!ActiveView()) {
      // Only the master switch holds back an idle layer; the dimming need not wait for it.
      if (!reportedIdle && IsIdle()) {
        reportedIdle = true;
        _allPopupsClosed.Raise();
      } else if (!reportedHeldBack && !IsIdle()) {
        reportedHeldBack = true;
        _popupsHeldBack.Raise();
      }
    }
    co_yield engine::WaitForEndOfFrame{};
  }
  // If the first test passes, the popup opens at the end of that same frame. After a failed test
  // the loop resumes at a frame end, so opening takes one frame more: switch on before frame 1,
  // test passed at its end, popup shown at the end of frame 2.
  co_yield engine::WaitForEndOfFrame{};
  if (ActiveView()) co_return;  // its close starts a new routine
  if (!skipAnimations) {
    PanelManager* panels = Nav::Panel();
    Models::PanelView* panel = panels ? panels->ActivePanelView() : nullptr;
    // A panel that does not implement the handler gives null here and is not waited for.
    auto* handler = dynamic_cast<IPanelAnimationsHandler*>(panel);
    if (handler && !handler->IsAnimationsFinished()) {
      // Detaches from any earlier panel first, because only one animating panel is remembered.
      ForgetPanelAnimations();
      handler->AllAnimationsFinished().Add(this, &PopupManager::OnAllAnimationsFinished);
      _animatingPanel = panel;
      _animationsHandler = handler;
      // Also resume when the panel is replaced before its animations end.
      if (_panelOpeningSource.get() != panels) {
        if (PanelManager* old = _panelOpeningSource.get()) old->Opening().Remove(this, &PopupManager::OnPanelOpening);
        panels->Opening().Add(this, &PopupManager::OnPanelOpening);
        _panelOpeningSource = panels;
      }
      co_return;
    }
  }
  if (_waitStackQueue.Count() > 0) {
    // Taken out before it is opened, so an entry that fails to open cannot block the list.
    std::shared_ptr<ViewInfo> info = _waitStackQueue.Pop();
    if (info->Restore) {
      Restore(info);
    } else {
      Open(info->Params);
    }
    // An entry that opened nothing (an undefined type) may have been the last one; entries still
    // waiting behind it wait for the next registration, restore, close or panel.
    if (!IsIdle()) co_return;
  }
  // Reached only with nothing shown and nothing waiting. The flag prevents a second event when the
  // loop already reported the idle layer while the switch was off.
  if (!reportedIdle) _allPopupsClosed.Raise();
}

// Null means either undefined or not a popup, and only the second is logged here. Callers
// therefore ask FindDefinition first and let an undefined type go on to Initialize.
PopupView* PopupManager::CheckedView(const std::string& contentType) const {
  Models::ContentBase* defined = FindDefinition(contentType);
  if (defined && !dynamic_cast<PopupView*>(defined)) {
    Log.Error("Content type " + contentType + " is not defined as a popup!");
    return nullptr;
  }
  return static_cast<PopupView*>(defined);
}

PopupView* PopupManager::Open(const std::string& contentType, NavigationType navigationType) {
  if (ActiveView()) {
    // One popup at a time: opening over it would leave the first one open and unmanaged.
    Log.Error("Can NOT open " + contentType + " popup because " + ActiveParams()->ContentType +
              " is ALREADY active!");
    return nullptr;
  }
  return Open(std::make_shared<PopupParams>(contentType, navigationType, false));
}

// Does not test for an active popup itself; both callers do so beforehand. The type check must
// precede Initialize, because the static_cast below relies on it.
PopupView* PopupManager::Open(std::shared_ptr<PopupParams> params) {
  if (params && FindDefinition(params->ContentType) && !CheckedView(params->ContentType)) return nullptr;
  auto* view = static_cast<PopupView*>(Initialize(params));
  if (!view) return nullptr;
  // Set before OpenPopup, so that the view opens with the final order.
  params->SortingOrder = _parentOrder + kSortingOrderOffset;
  return view->OpenPopup(params) ? view : nullptr;
}

PopupView* PopupManager::Restore(const std::shared_ptr<ViewInfo>& info) {
  if (info->Params && FindDefinition(info->Params->ContentType) && !CheckedView(info->Params->ContentType))
    return nullptr;
  auto* view = static_cast<PopupView*>(Initialize(info->Params));
  if (!view) return nullptr;
  // The record is the one from the earlier open, so its order is written again; the restore
  // arguments travel separately.
  info->Params->SortingOrder = _parentOrder + kSortingOrderOffset;
  return view->RestorePopup(info->RestoreArgs) ? view : nullptr;
}

void PopupManager::Close() {
  Log.Debug("Closing...");
  ContentManagerBase::Close();
  if (PopupView* view = ActivePopupView()) {
    Log.Warning("Closing active view...", "Close");
    view->ClosePopup();
  }
}

void PopupManager::CloseNow() {
  Log.Debug("Closing Now!");
  ContentManagerBase::Close();
  if (PopupView* view = ActivePopupView()) {
    Log.Warning("Closing active view Now!", "Close");
    view->ClosePopupNow();
  }
}

void PopupManager::Close(const std::string& contentType) {
  // With nothing active the type is not compared, and Close finds no view to close.
  if (ActiveView() && !CompareActiveContentType(contentType)) {
    Log.Warning("Popup is NOT active: " + contentType);
    return;
  }
  Close();
}

void PopupManager::CloseNow(const std::string& contentType) {
  if (ActiveView() && !CompareActiveContentType(contentType)) {
    Log.Warning("Popup is NOT active: " + contentType);
    return;
  }
  CloseNow();
}

void PopupManager::CloseButtonClicked() {
  PopupView* view = ActivePopupView();
  if (!view) {
    Log.Error("ActivePopupView is NULL!");
    return;
  }
  view->CloseButtonClicked();
}

void PopupManager::ContentClosed(bool) {
  ContentManagerBase::ContentClosed(false);
  // The callback runs after a physics step, when the manager may be gone, so it holds a handle
  // instead of this. The delay also sets the timing the tests expect: after CloseNow on the last
  // popup, AllPopupsClosed comes in frame 3.
  engine::Handle<PopupManager> self(this);
  CoroutineController::DoAfterFixedUpdate([self] {
    if (PopupManager* manager = self.get()) manager->StartOpeningRoutine(false);
  });
}

}  // namespace KelvoNavigation
