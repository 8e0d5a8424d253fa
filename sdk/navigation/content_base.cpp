/*
 * Stores an open's record and callbacks, switches the view's object on or off, and on the open and
 * close reports raises the event before running the caller's callback.
 */
#include "sdk/navigation/content_base.h"

#include "engine/core/game_object.h"

namespace KelvoNavigation::Models {

void ContentBase::Initialize(std::shared_ptr<ContentParams> params) {
  _params = std::move(params);
  // A null record clears Params but keeps the callbacks and content type of the previous open.
  if (!_params) return;
  OpenCallback = _params->OpenCallback;
  CloseCallback = _params->CloseCallback;
  ContentType = _params->ContentType;
}

void ContentBase::Open(std::shared_ptr<ContentParams> params) {
  Initialize(std::move(params));
  InternalActivateContent();
}

void ContentBase::InternalActivateContent() {
  gameObject().SetActive(true);
  _opening.Raise();
}

void ContentBase::Close() { gameObject().SetActive(false); }

void ContentBase::OnOpened() {
  _opened.Raise();
  // Copied: the callback may open another screen, which replaces this one's callbacks.
  if (auto callback = OpenCallback) callback();
}

void ContentBase::OnClosed() {
  // Read once so that the Closed listeners and the close callback get the same result.
  bool success = IsSuccess;
  _closed.Raise(success);
  if (auto callback = CloseCallback) callback(success);
}

}  // namespace KelvoNavigation::Models
