#pragma once
// The base of every screen (panel, popup, overlay): a component on the screen's root UI object.
//
// Handshake with its manager: the manager makes the view active and tells it to open; the view
// stores the record, activates its object and raises Opening; it calls OnOpened when it is fully
// shown and OnClosed when it is gone again. The manager listens to Opened and Closed.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "sdk/navigation/content_params.h"

namespace KelvoNavigation {

// A panel view whose entry animations may still be running; the popup manager waits for them.
class IPanelAnimationsHandler {
 public:
  virtual ~IPanelAnimationsHandler() = default;
  // Raised when the entry animations have ended (argument: whether they completed).
  virtual engine::EventSink<bool> AllAnimationsFinished() = 0;
  // True when no entry animation is running.
  virtual bool IsAnimationsFinished() = 0;
};

namespace Models {

class ContentBase : public engine::Component {
 public:
  // Set in the scene; overwritten from the record at each open.
  std::string ContentType;
  std::function<void(bool isSuccess)> CloseCallback;
  std::function<void()> OpenCallback;

  // The record of the current open (null before the first).
  const std::shared_ptr<ContentParams>& Params() const { return _params; }

  // Raised by the view itself: fully open; gone again (argument: isSuccess); being shown.
  engine::EventSink<> Opened() { return _opened.Sink(); }
  engine::EventSink<bool> Closed() { return _closed.Sink(); }
  engine::EventSink<> Opening() { return _opening.Sink(); }

  // Stores the record and activates the view.
  virtual void Open(std::shared_ptr<ContentParams> params);
  // Deactivates the view.
  virtual void Close();
  // Reports the view fully open: Opened, then the caller's open callback.
  virtual void OnOpened();
  // Reports the view gone: Closed(IsSuccess), then the caller's close callback.
  virtual void OnClosed();

 protected:
  ContentBase() = default;

  // Stores the record and copies its callbacks and content type.
  void Initialize(std::shared_ptr<ContentParams> params);
  // Activates the view's object, then raises Opening.
  void InternalActivateContent();
  // Raises Opening.
  void OnOpening() { _opening.Raise(); }

  // The result the view reports when it closes.
  bool IsSuccess = false;

 private:
  std::shared_ptr<ContentParams> _params;
  engine::Event<> _opened;
  engine::Event<bool> _closed;
  engine::Event<> _opening;
};

}  // namespace Models
}  // namespace KelvoNavigation
