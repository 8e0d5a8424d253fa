#pragma once
// The world: scene objects, the clock, the frame loop and the routine scheduler.
//
// One frame (Step) runs, in this order:
//   1. platform events (onPlatformEvents: pointer, keys, focus, pause)
//   2. fixed steps, as many as the accumulated scaled time allows; per step: FixedUpdate of every
//      component, then onPhysicsStep (the physics step and its trigger contacts), then routines
//      waiting for the fixed update
//   3. Update of every component
//   4. routines resumed (next frame, waits of scaled or real time, predicates, custom waits)
//   5. onTweens
//   6. LateUpdate of every component, onLateUpdate, onRender
//   7. routines waiting for the end of the frame
//   8. deferred destroys
// Start runs for new components before steps 2 and 3. Everything runs on the calling thread.
// Tests drive Step with a manual clock; the application drives it with measured frame times.

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/game_object.h"
#include "engine/core/routine.h"

namespace engine {

// Defaults for a world's clock; change one field and keep the rest.
struct WorldDef {
  double fixedDeltaTime = 0.02;   // seconds per fixed step
  double maximumDeltaTime = 1.0 / 3.0;  // cap on one frame's scaled time, seconds
  int maxFixedStepsPerFrame = 1000;  // runaway guard, backlog past it is dropped; the frame-time cap is the real limit
  double timeScale = 1.0;
};

// The clock of one world, as components read it.
struct TimeState {
  double time = 0;             // scaled seconds since start, at the start of this frame
  double unscaledTime = 0;     // real seconds since start
  float deltaTime = 0;         // scaled seconds of this frame (the fixed step inside fixed steps)
  float unscaledDeltaTime = 0; // real seconds of this frame
  double fixedTime = 0;        // scaled seconds at the current fixed step
  float fixedDeltaTime = 0.02f;
  double timeScale = 1.0;
  double maximumDeltaTime = 1.0 / 3.0;
  std::uint64_t frameCount = 0;  // frames started so far
  bool inFixedStep = false;
};

// Something a world owns for its whole life: physics, tweens, the renderer and so on.
class WorldService {
 public:
  virtual ~WorldService() = default;
};

struct RoutineState;

class World {
 public:
  explicit World(const WorldDef& def = {});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The world running a frame or being destroyed, else the one most recently created and still
  // alive (the application has exactly one); nullptr when none exists.
  static World* Current();

  // ---- objects
  // Creates an active object; a root unless a parent is given.
  GameObject* CreateObject(std::string name, Transform* parent = nullptr);
  // Destroys the object (and its children) at the end of this frame.
  void Destroy(GameObject* object);
  // Destroys one component at the end of this frame.
  void Destroy(Component* component);
  // Destroys at once; for scene replacement, tools and tear-down, never from inside a callback
  // of the object being destroyed.
  void DestroyImmediate(GameObject* object);
  // Destroys every root not marked keepAcrossLoads, at once.
  void UnloadScene();
  // Root objects in creation order.
  const std::vector<GameObject*>& roots() const { return roots_; }
  std::size_t objectCount() const;

  // First component of type T on an object active in the hierarchy, in scene order; nullptr if none.
  template <class T>
  T* FindObjectOfType() const {
    for (GameObject* r : roots_)
      if (T* t = r->GetComponentInChildren<T>(false)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType() const {
    std::vector<T*> out;
    for (GameObject* r : roots_)
      for (T* t : r->GetComponentsInChildren<T>(false)) out.push_back(t);
    return out;
  }
  // First active object with this name, or nullptr.
  GameObject* Find(const std::string& name) const;
  // First active object with this tag, or nullptr.
  GameObject* FindWithTag(const std::string& tag) const;

  // Holds back wake and enable of everything created or activated while it lives; at its end
  // they run in tree order. Templates are built under one, so references resolve first.
  class ConstructionScope {
   public:
    explicit ConstructionScope(World& w);
    ~ConstructionScope();
    ConstructionScope(const ConstructionScope&) = delete;
    ConstructionScope& operator=(const ConstructionScope&) = delete;

   private:
    World& world_;
  };

  // ---- time
  // Runs one frame whose real length is `realSeconds`.
  void Step(double realSeconds);
  // Runs `frames` frames of `realSeconds` each.
  void RunFrames(int frames, double realSeconds);
  // Runs frames of `frameSeconds` until at least `seconds` of real time have passed.
  void RunFor(double seconds, double frameSeconds);
  const TimeState& time() const { return time_; }
  void SetTimeScale(double scale);
  void SetFixedDeltaTime(double seconds);
  void SetMaximumDeltaTime(double seconds);

  // ---- routines
  // Starts a routine on `host` (nullptr: owned by the world itself); it runs to its first yield now.
  RoutineHandle StartRoutine(Component* host, Routine routine);
  void StopRoutine(const RoutineHandle& routine);
  void StopRoutinesOf(const Component* host);
  std::size_t runningRoutineCount() const;

  // ---- application events, sent to every active and enabled component
  void SendApplicationPause(bool paused);
  void SendApplicationFocus(bool focused);
  void SendApplicationQuit();
  Event<bool> onApplicationPause;
  Event<bool> onApplicationFocus;
  Event<> onApplicationQuit;

  // ---- hooks for engine services, in frame order
  Event<> onPlatformEvents;
  Event<float> onPhysicsStep;  // argument: step length in scaled seconds
  Event<> onTweens;
  Event<> onLateUpdate;  // after every component's LateUpdate (cameras)
  Event<> onRender;
  Event<> onEndOfFrame;  // after end-of-frame routines, before destroys

  // The world's single instance of service T, made as T(World&) on first use.
  template <class T>
  T& GetService() {
    auto it = services_.find(typeid(T));
    if (it != services_.end()) return static_cast<T&>(*it->second);
    auto owned = std::make_unique<T>(*this);
    T& ref = *owned;
    services_.emplace(typeid(T), std::move(owned));
    serviceOrder_.push_back(&ref);
    return ref;
  }
  template <class T>
  T* FindService() const {
    auto it = services_.find(typeid(T));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  friend class GameObject;
  friend class Component;
  friend class Transform;

  void RegisterComponent(Component* c);
  void OnHierarchyActivated(GameObject* root);    // root became active in hierarchy
  void OnHierarchyDeactivated(GameObject* root);  // root became inactive in hierarchy
  void WakeAndEnable(Component* c);
  void DisableComponent(Component* c);
  void RunPendingStarts();
  void RunFixedSteps();
  void ResumeRoutines();
  void ResumeEndOfFrameRoutines();
  void ResumeFixedUpdateRoutines();
  void ProcessDestroys();
  void DestroyTree(GameObject* object);
  void DestroyComponentNow(Component* c);
  void FreeGraveyard();
  void EraseFreedEntries();
  template <class Pred>
  GameObject* FindFirstActive(Pred matches) const;
  void Advance(RoutineState& s);
  bool Ready(RoutineState& s);
  void Call(Component* c, void (Component::*fn)(), const char* what);
  template <class F>
  void ForEachActiveComponent(F&& f);

  TimeState time_;
  int maxFixedStepsPerFrame_;
  double fixedAccumulator_ = 0;
  std::uint64_t fixedStepCount_ = 0;
  std::uint64_t phaseSerial_ = 0;

  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<GameObject*> roots_;
  std::vector<Component*> components_;  // creation order; nullptr where destroyed
  std::vector<Component*> pendingStart_;
  std::vector<GameObject*> pendingDestroyObjects_;
  std::vector<Component*> pendingDestroyComponents_;
  std::vector<std::shared_ptr<RoutineState>> routines_;
  int routineDepth_ = 0;
  int constructionDepth_ = 0;
  std::vector<Handle<GameObject>> constructed_;
  std::vector<GameObject*> graveyard_;  // destroyed this pass, freed after the lists are cleaned
  std::vector<Component*> componentGraveyard_;
  bool tearingDown_ = false;

  std::unordered_map<std::type_index, std::unique_ptr<WorldService>> services_;
  std::vector<WorldService*> serviceOrder_;
};

// Shortcuts to the clock of World::Current().
namespace Time {
float deltaTime();
float unscaledDeltaTime();
float fixedDeltaTime();
double time();
double unscaledTime();
double timeScale();
void SetTimeScale(double scale);
std::uint64_t frameCount();
}  // namespace Time

}  // namespace engine
