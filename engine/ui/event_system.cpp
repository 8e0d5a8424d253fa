/*
 * Turns pointer moves, presses and releases into handler calls on UI objects. Raycast finds the
 * topmost graphic under the position, and FindHandler climbs from it to the nearest object that
 * handles the event. What a pointer hovers, presses and drags is kept per id in pointers_ between
 * calls, so that a release can be matched to its press. CancelAll ends presses by way of
 * PointerUp, so they get the same clean-up.
 */
#include "engine/ui/event_system.h"

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_mask.h"

namespace engine {

namespace {
// The nearest object from `start` up the parents with an active, enabled handler of type H.
template <class H>
GameObject* FindHandler(GameObject* start) {
  for (GameObject* o = start; o; o = o->transform().parent() ? &o->transform().parent()->gameObject() : nullptr) {
    // An inactive object is passed over and the climb goes on to its parent.
    if (!o->activeInHierarchy()) continue;
    for (const auto& c : o->components())
      if (c->isActiveAndEnabled() && !c->destroying() && dynamic_cast<H*>(c.get())) return o;
  }
  return nullptr;
}

// Calls fn on every live handler of type H on the object; false when there was none.
template <class H, class F>
bool Execute(GameObject* o, F&& fn) {
  if (!o || !o->activeInHierarchy()) return false;
  // Handlers may add or remove components: take a snapshot of live handles first.
  std::vector<Handle<Component>> targets;
  for (const auto& c : o->components())
    if (dynamic_cast<H*>(c.get())) targets.emplace_back(c.get());
  bool any = false;
  for (const auto& h : targets) {
    // Resolved and checked again just before the call, since an earlier handler in this loop may
    // have destroyed or disabled the component.
    Component* c = h.get();
    if (!c || !c->isActiveAndEnabled() || c->destroying()) continue;
    fn(*dynamic_cast<H*>(c));
    any = true;
  }
  return any;
}
}  // namespace

EventSystem::EventSystem(World& world, const EventSystemDef& def) : world_(world), def_(def) {}

GameObject* EventSystem::Raycast(Vector2 position) const {
  // Layout comes first so that the hit test uses rectangles that fit the current screen size.
  UpdateCanvasLayouts(world_);
  std::vector<Graphic*> graphics = CollectGraphicsInDrawOrder(world_);
  for (auto it = graphics.rbegin(); it != graphics.rend(); ++it) {
    Graphic* g = *it;
    if (!g->raycastTarget || !g->isActiveAndEnabled()) continue;
    RectTransform* r = g->rectTransform();
    // What a mask hides cannot be hit: rows scrolled out of a list are not pressed.
    if (r && r->ContainsScreenPoint(position) && ClipFor(*g).Contains(position)) return &g->gameObject();
  }
  return nullptr;
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  for (const auto& [id, p] : pointers_) {
    // An id of -1 matches every known pointer.
    if (pointerId != -1 && id != pointerId) continue;
    if (Raycast(p.data.position)) return true;
  }
  return false;
}

bool EventSystem::IsPressed(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it != pointers_.end() && it->second.pressed;
}

bool EventSystem::Accepts(int pointerId) const {
  if (def_.multiTouchEnabled) return true;
  // With multi-touch off, a press by pointer 0 shuts out pointer 1 until 0 is released, while 0
  // itself still passes.
  for (const auto& [id, p] : pointers_)
    if (p.pressed && id != pointerId) return false;
  return true;
}

void EventSystem::UpdateHover(Pointer& p, GameObject* hit) {
  GameObject* target = FindHandler<IPointerEnterHandler>(hit);
  GameObject* exitTarget = FindHandler<IPointerExitHandler>(hit);
  GameObject* current = p.enter.get();
  // An object with only an exit handler is remembered too, or it would never be told that the
  // pointer left. Moving between two children of one handler finds the same object again, so no
  // events are sent.
  GameObject* next = target ? target : exitTarget;
  if (current == next) return;
  if (current) Execute<IPointerExitHandler>(current, [&](IPointerExitHandler& h) { h.OnPointerExit(p.data); });
  p.enter = next;
  if (next) Execute<IPointerEnterHandler>(next, [&](IPointerEnterHandler& h) { h.OnPointerEnter(p.data); });
}

void EventSystem::ProcessDrag(Pointer& p) {
  GameObject* drag = p.drag.get();
  if (!p.pressed || !drag) return;
  if (!p.data.dragging) {
    // Measured from the press position, not the last move, so slow drags add up. With a threshold
    // of 10, a move of (6, 8) has length 10 and starts the drag; OnBeginDrag and the first OnDrag
    // then come in the same call.
    Vector2 moved = p.data.position - p.data.pressPosition;
    if (moved.magnitude() < def_.dragThreshold) return;
    p.data.dragging = true;
    Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(p.data); });
    // A press taken by another object than the drag is released when the drag starts.
    if (GameObject* press = p.press.get(); press && press != drag) {
      Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(p.data); });
      p.eligibleForClick = false;
      p.press.reset();
    }
  }
  Execute<IDragHandler>(drag, [&](IDragHandler& h) { h.OnDrag(p.data); });
}

void EventSystem::PointerMove(int pointerId, Vector2 position, bool isTouch) {
  if (!Accepts(pointerId)) return;
  Pointer& p = pointers_[pointerId];
  p.data.pointerId = pointerId;
  p.data.isTouch = isTouch;
  p.data.delta = position - p.data.position;
  p.data.position = position;
  UpdateHover(p, Raycast(position));
  ProcessDrag(p);
}

void EventSystem::PointerDown(int pointerId, Vector2 position, bool isTouch) {
  if (!Accepts(pointerId)) return;
  Pointer& p = pointers_[pointerId];
  if (p.pressed) return;  // a repeated down without an up changes nothing
  p.data.pointerId = pointerId;
  p.data.isTouch = isTouch;
  p.data.delta = {};
  p.data.position = position;
  GameObject* hit = Raycast(position);
  UpdateHover(p, hit);
  p.pressed = true;
  p.eligibleForClick = true;
  p.data.dragging = false;
  p.data.pressPosition = position;
  GameObject* down = FindHandler<IPointerDownHandler>(hit);
  // Without a down handler, the object that handles clicks takes the press, so that PointerUp can
  // still match it.
  p.data.pointerPress = down ? down : FindHandler<IPointerClickHandler>(hit);
  p.press = p.data.pointerPress;
  p.drag = FindHandler<IDragHandler>(hit);
  if (down) Execute<IPointerDownHandler>(down, [&](IPointerDownHandler& h) { h.OnPointerDown(p.data); });
}

void EventSystem::PointerUp(int pointerId, Vector2 position, bool isTouch) {
  auto it = pointers_.find(pointerId);
  if (it == pointers_.end() || !it->second.pressed) return;
  Pointer& p = it->second;
  p.data.isTouch = isTouch;
  p.data.delta = position - p.data.position;
  p.data.position = position;
  GameObject* hit = Raycast(position);
  UpdateHover(p, hit);
  // The way to the release point counts as a last drag step and may even start the drag. This runs
  // before p.press is read, because ProcessDrag clears it when the drag belongs to another object.
  if (p.data.delta.x != 0 || p.data.delta.y != 0) ProcessDrag(p);

  GameObject* press = p.press.get();
  if (press) Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(p.data); });
  // A click needs the release over the same element that took the press.
  GameObject* clickHere = FindHandler<IPointerClickHandler>(hit);
  if (press && p.eligibleForClick && press == clickHere)
    Execute<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(p.data); });
  if (p.data.dragging)
    if (GameObject* drag = p.drag.get())
      Execute<IEndDragHandler>(drag, [&](IEndDragHandler& h) { h.OnEndDrag(p.data); });

  // Cleared only after the handlers have run, so they still see dragging and pointerPress. While
  // pressed stays set, PointerDown ignores this pointer.
  p.pressed = false;
  p.eligibleForClick = false;
  p.data.dragging = false;
  p.data.pointerPress = nullptr;
  p.press.reset();
  p.drag.reset();
  if (isTouch) {
    // A lifted finger no longer hovers anything.
    if (GameObject* e = p.enter.get())
      Execute<IPointerExitHandler>(e, [&](IPointerExitHandler& h) { h.OnPointerExit(p.data); });
    // Comes last because erasing ends the life of p. Other pointers keep their entry and go on
    // hovering.
    pointers_.erase(it);
  }
}

void EventSystem::CancelAll() {
  std::vector<std::pair<int, Vector2>> pressed;
  for (auto& [id, p] : pointers_)
    if (p.pressed) {
      p.eligibleForClick = false;  // a cancelled press is never a click
      pressed.emplace_back(id, p.data.position);
    }
  // PointerUp erases touch entries, so the ids were gathered first instead of releasing inside the
  // loop over pointers_. Releasing at the stored position gives a zero delta and so no extra drag
  // step.
  for (const auto& [id, pos] : pressed) PointerUp(id, pos, pointers_[id].data.isTouch);
}

}  // namespace engine
