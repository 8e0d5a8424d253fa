#pragma once
// The popup layer: one dialog at a time above the panel. Requests wait in a double-ended list;
// whenever something changes (a registration, a restore, a popup's close, a panel opening, the
// end of panel animations) the opening routine tests, at frame ends, whether the front entry may
// open and opens it. AllPopupsClosed is raised when the routine finds the layer idle: nothing
// shown and nothing waiting; PopupsHeldBack when it finds nothing shown and waiting popups that
// may not open yet.

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "sdk/navigation/content_manager_base.h"
#include "sdk/navigation/panel_view.h"
#include "sdk/navigation/popup_view.h"
#include "sdk/navigation/stack_queue.h"
#include "sdk/navigation/view_info.h"

namespace KelvoNavigation {

class PanelManager;

class PopupManager : public ContentManagerBase {
 public:
  // Raised whenever a request is accepted into the wait list.
  engine::EventSink<> IncomingPopupScreen() { return _incomingPopupScreen.Sink(); }
  // Raised when the opening routine finds nothing shown and nothing waiting.
  engine::EventSink<> AllPopupsClosed() { return _allPopupsClosed.Sink(); }
  // Raised once per opening routine when popups wait (behind a panel's blacklist or the master
  // switch) and nothing is shown: the dimming must not block the panel while they wait.
  engine::EventSink<> PopupsHeldBack() { return _popupsHeldBack.Sink(); }

  // Master switch that lets waiting popups open.
  bool ShouldOpenPopup = true;

  // Requests a popup through the wait list.
  void Register(const std::string& contentType, NavigationType navigationType = NavigationType::Stack);
  void Register(std::shared_ptr<Models::PopupParams> p);
  // Requests that a previously opened popup be shown again, first; false (logged) if it never was.
  bool Restore(const std::string& contentType, std::any restoreArgs = {});
  // Opens at once, bypassing the wait list; refused (null, logged) while a popup is shown.
  Models::PopupView* Open(const std::string& contentType, NavigationType navigationType = NavigationType::Stack);
  // Whether the front of the wait list may open now; with shouldRegisterForPanelOpen, a popup held
  // back by a panel's blacklist waits for the next panel to open.
  bool ShouldOpen(bool shouldRegisterForPanelOpen = false);

  // Closes the active popup with its animation.
  void Close() override;
  // As Close, only when the active popup has this type.
  void Close(const std::string& contentType);
  // Closes without animation.
  void CloseNow();
  void CloseNow(const std::string& contentType);
  // Forwards a close-button press to the active popup.
  void CloseButtonClicked();

  // The popup view of a content type; throws std::invalid_argument for an undefined type.
  Models::PopupView* GetPopupView(const std::string& contentType) const;
  void EmptyQueue() { _waitStackQueue.Clear(); }
  // Whether any waiting entry has this content type.
  bool ExistsInQueue(const std::string& contentType) const;
  bool IsQueueStackEmpty() const { return _waitStackQueue.Count() == 0; }
  // The sorting order given to opened popups.
  std::int32_t CurrentOrder() const { return _parentOrder + kSortingOrderOffset; }
  Models::PopupView* ActivePopupView() const;
  const std::vector<std::string>& PopupsWithTransparentBackground() const { return _popupsWithTransparentBackground; }
  const StackQueue<std::shared_ptr<ViewInfo>>& WaitList() const { return _waitStackQueue; }

  static constexpr std::int32_t kSortingOrderOffset = 5;

  static void DeclareFields(engine::TypeBuilder<PopupManager>& t);

 protected:
  void Start() override;
  void OnDestroy() override;
  void ContentClosed(bool isSuccess) override;

  KelvoLog::KelLog Log{"PopupManager", KelvoLog::DebugLevels::Info};

 private:
  bool IsBlacklisted(const Models::ContentParams* params) const;
  // Nothing shown and nothing waiting.
  bool IsIdle() const;
  Models::PopupView* Open(std::shared_ptr<Models::PopupParams> params);
  Models::PopupView* Restore(const std::shared_ptr<ViewInfo>& info);
  Models::PopupView* CheckedView(const std::string& contentType) const;
  void StartOpeningRoutine(bool skipAnimations);
  void StopOpeningRoutine();
  engine::Routine OpenFromQueue(bool skipAnimations);
  void WaitForPanelOpening();
  void OnPanelOpening(const std::string& contentType);
  void OnAllAnimationsFinished(bool finished);
  void ForgetPanelAnimations();

  engine::Event<> _incomingPopupScreen;
  engine::Event<> _allPopupsClosed;
  engine::Event<> _popupsHeldBack;
  std::vector<std::string> _popupsWithTransparentBackground;
  PanelBlackListDictionary _panelBlackListDictionary;
  ListContainer _noDuplicateList;
  StackQueue<std::shared_ptr<ViewInfo>> _waitStackQueue;
  std::string _openFromQueueCoroutine;  // key of the opening routine
  std::int32_t _parentOrder = 0;
  engine::Handle<PanelManager> _panelOpeningSource;          // whose Opening we wait for
  engine::Handle<Models::PanelView> _animatingPanel;         // whose animations we wait for
  IPanelAnimationsHandler* _animationsHandler = nullptr;     // the same view, as its handler
};

}  // namespace KelvoNavigation
