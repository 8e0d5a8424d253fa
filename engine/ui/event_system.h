#pragma once
// Pointer events for the UI.
//
// Touch and mouse are the same pointer. Each event goes to the topmost graphic under the pointer
// that is a raycast target (canvas sorting order, then drawing order) and not clipped away there
// by a rectangle mask, and from there to the
// nearest object up the parents with a component that handles that kind of event. Inactive
// objects and disabled components receive nothing. A drag begins once the pointer has moved
// dragThreshold pixels from where it went down. With multi-touch off only one pointer is followed
// at a time. The platform layer feeds pointer positions in screen pixels with y up.

#include <map>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/handle.h"
#include "engine/core/math.h"
#include "engine/core/world.h"

namespace engine {

struct PointerEventData {
  int pointerId = 0;
  Vector2 position;       // screen pixels, y up
  Vector2 delta;          // movement since the last event of this pointer
  Vector2 pressPosition;  // where it went down
  bool dragging = false;
  bool isTouch = false;
  GameObject* pointerPress = nullptr;  // the object that took the press
};

struct IPointerDownHandler {
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(PointerEventData& e) = 0;
};
struct IPointerUpHandler {
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(PointerEventData& e) = 0;
};
struct IPointerClickHandler {
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(PointerEventData& e) = 0;
};
struct IPointerEnterHandler {
  virtual ~IPointerEnterHandler() = default;
  virtual void OnPointerEnter(PointerEventData& e) = 0;
};
struct IPointerExitHandler {
  virtual ~IPointerExitHandler() = default;
  virtual void OnPointerExit(PointerEventData& e) = 0;
};
struct IBeginDragHandler {
  virtual ~IBeginDragHandler() = default;
  virtual void OnBeginDrag(PointerEventData& e) = 0;
};
struct IDragHandler {
  virtual ~IDragHandler() = default;
  virtual void OnDrag(PointerEventData& e) = 0;
};
struct IEndDragHandler {
  virtual ~IEndDragHandler() = default;
  virtual void OnEndDrag(PointerEventData& e) = 0;
};

struct EventSystemDef {
  float dragThreshold = 10.0f;  // pixels
  bool multiTouchEnabled = true;
};

class EventSystem : public WorldService {
 public:
  explicit EventSystem(World& world, const EventSystemDef& def = {});

  // A pointer went down at a screen point (pixels, y up).
  void PointerDown(int pointerId, Vector2 position, bool isTouch = false);
  // A pointer moved (pressed or hovering).
  void PointerMove(int pointerId, Vector2 position, bool isTouch = false);
  // A pointer went up.
  void PointerUp(int pointerId, Vector2 position, bool isTouch = false);
  // Releases every pressed pointer where it is (focus lost, window hidden).
  void CancelAll();

  // The topmost raycast-target graphic's object under a screen point, or nullptr.
  GameObject* Raycast(Vector2 position) const;
  // True when the pointer (any pointer for -1) is over a raycast target.
  bool IsPointerOverGameObject(int pointerId = -1) const;
  bool IsPressed(int pointerId) const;

  bool multiTouchEnabled() const { return def_.multiTouchEnabled; }
  void SetMultiTouchEnabled(bool on) { def_.multiTouchEnabled = on; }
  float dragThreshold() const { return def_.dragThreshold; }
  void SetDragThreshold(float pixels) { def_.dragThreshold = pixels; }

 private:
  struct Pointer {
    PointerEventData data;
    bool pressed = false;
    bool eligibleForClick = false;
    Handle<GameObject> enter, press, drag;
  };
  void UpdateHover(Pointer& p, GameObject* hit);
  void ProcessDrag(Pointer& p);
  bool Accepts(int pointerId) const;

  World& world_;
  EventSystemDef def_;
  std::map<int, Pointer> pointers_;
};

}  // namespace engine
