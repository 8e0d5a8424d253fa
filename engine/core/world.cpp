/*
 * Owns the game objects and drives their components, routines and services frame by frame. Step
 * advances the clocks, then runs starts, fixed steps, updates, routines, late updates and
 * end-of-frame work in a fixed order, and handles queued destroys last. Destruction has two
 * stages: callbacks run and freed_ is set, then FreeGraveyard unlinks the dead from the lists and
 * releases them. Callbacks can change almost any list during a walk, so loops go by index, copy or
 * handle, and entries are nulled first and compacted later.
 */
#include "engine/core/world.h"

#include <algorithm>
#include <exception>

#include "engine/core/log.h"

namespace engine {

// One routine on the scheduler: a stack of nested routines and what the top one waits for.
struct RoutineState {
  // Null for a routine tied to no component; StopRoutinesOf then never matches it.
  Component* host = nullptr;
  std::vector<std::shared_ptr<Routine>> stack;
  YieldInstruction wait;
  // Clock value that ends a timed wait: scaled time for WaitForSeconds, unscaled for
  // WaitForSecondsRealtime.
  double target = 0;
  std::uint64_t yieldFrame = 0;
  // Phase of the last yield. It tells an end-of-frame wait made earlier in the frame from one made
  // during the end-of-frame pass itself.
  std::uint64_t yieldSerial = 0;
  std::uint64_t yieldFixedStep = 0;
  bool done = false;
};

// The handle does not keep the state alive: once the world drops a finished routine, lock() gives
// null and this reads false.
bool RoutineHandle::Running() const {
  auto s = state_.lock();
  return s && !s->done;
}

namespace {
// Live worlds in creation order, the current one last. A world running a frame or being torn down
// is pushed again on top for that time (so it may appear twice), and statics reached from its
// callbacks find its own state; any world may end first.
std::vector<World*>& LiveWorlds() {
  static std::vector<World*> live;
  return live;
}
// Removes every entry of the world, since it may be listed twice.
void Forget(World* w) {
  auto& live = LiveWorlds();
  live.erase(std::remove(live.begin(), live.end(), w), live.end());
}
// Makes a world current for one frame: statics reached from its callbacks find its state even while
// a newer world exists.
struct CurrentForFrame {
  explicit CurrentForFrame(World* w) : world(w) { LiveWorlds().push_back(w); }
  // Takes off only the topmost entry, so the one from construction stays: with A and B live, a
  // frame of A makes A, B, A and ends as A, B. The world may have ended during its own frame, so
  // finding nothing is fine and the pointer is only compared.
  ~CurrentForFrame() {
    auto& live = LiveWorlds();
    auto it = std::find(live.rbegin(), live.rend(), world);
    if (it != live.rend()) live.erase(std::next(it).base());
  }
  World* world;
};
// Waits compare clocks with this tolerance, so that 0.1 + 0.1 + 0.1 counts as 0.3 seconds.
constexpr double kTimeEpsilon = 1e-6;

// Names the outermost routine, so an error in a nested one is reported under the routine that was
// started.
std::string RoutineName(const RoutineState& s) {
  if (s.stack.empty() || !*s.stack.front()) return "routine";
  RoutineOrigin o = s.stack.front()->Origin();
  if (o.name.empty()) return "routine";
  return o.declaringClass.empty() ? o.name : o.declaringClass + "." + o.name;
}
}  // namespace

World::World(const WorldDef& def) : maxFixedStepsPerFrame_(def.maxFixedStepsPerFrame) {
  time_.fixedDeltaTime = static_cast<float>(def.fixedDeltaTime);
  time_.maximumDeltaTime = def.maximumDeltaTime;
  time_.timeScale = def.timeScale;
  LiveWorlds().push_back(this);
}

// Objects go first, then routines, then services, so an OnDestroy can still reach the services.
World::~World() {
  tearingDown_ = true;
  Forget(this);
  LiveWorlds().push_back(this);
  // Every root in one pass: freeing them one at a time would walk the component list once per root.
  // OnDestroy may create objects; a bounded number of passes takes those too.
  for (int pass = 0; pass < 64 && !roots_.empty(); ++pass) {
    std::vector<Handle<GameObject>> doomed(roots_.begin(), roots_.end());
    for (const Handle<GameObject>& r : doomed)
      if (GameObject* o = r.get()) DestroyTree(o);
    FreeGraveyard();
  }
  // Only after the objects, because destroying their components still marks entries in this list.
  routines_.clear();
  // Newest first; a service is out of the map before its destructor runs, and one made while
  // another is destroyed is destroyed in turn.
  while (!serviceOrder_.empty()) {
    WorldService* last = serviceOrder_.back();
    serviceOrder_.pop_back();
    for (auto it = services_.begin(); it != services_.end(); ++it) {
      if (it->second.get() != last) continue;
      std::unique_ptr<WorldService> doomed = std::move(it->second);
      services_.erase(it);
      doomed.reset();
      // The erase made the iterator invalid, and the service's destructor may have changed the
      // map, so the search starts afresh for the next service.
      break;
    }
  }
  services_.clear();
  Forget(this);
}

World* World::Current() { return LiveWorlds().empty() ? nullptr : LiveWorlds().back(); }

// ---------------------------------------------------------------- objects

GameObject* World::CreateObject(std::string name, Transform* parent) {
  auto owned = std::make_unique<GameObject>(*this, std::move(name));
  GameObject* o = owned.get();
  // Must stay equal to the object's index in objects_; FreeGraveyard relies on it to remove an
  // object without a search.
  o->slot_ = objects_.size();
  objects_.push_back(std::move(owned));
  if (parent) {
    o->transform_.parent_ = &parent->gameObject();
    parent->children_.push_back(o);
  } else {
    roots_.push_back(o);
  }
  // Inside a ConstructionScope the object is queued and gets activated when the outermost scope
  // ends.
  if (constructionDepth_ > 0) constructed_.push_back(o);
  return o;
}

std::size_t World::objectCount() const { return objects_.size(); }

// Only marks and queues: the object lives on until ProcessDestroys at the end of the frame. Null
// and repeated calls do nothing, so an object is queued once.
void World::Destroy(GameObject* object) {
  if (!object || object->destroying_) return;
  object->destroying_ = true;
  pendingDestroyObjects_.push_back(object);
}

void World::Destroy(Component* component) {
  if (!component || component->destroying_) return;
  component->destroying_ = true;
  pendingDestroyComponents_.push_back(component);
}

// Tests freed_ rather than destroying_, so an object already queued by Destroy can still be freed
// at once; FreeGraveyard then takes it out of the queue. The pointer is dead after the call.
void World::DestroyImmediate(GameObject* object) {
  if (!object || object->freed_) return;
  DestroyTree(object);
  FreeGraveyard();
}

// The keep flag is read on roots alone, and children share their root's fate. Roots that an
// OnDestroy creates meanwhile are not in the copied list and stay.
void World::UnloadScene() {
  std::vector<Handle<GameObject>> doomed;  // handles: an OnDestroy may free another root at once
  for (GameObject* r : roots_)
    if (!r->keepAcrossLoads_) doomed.emplace_back(r);
  for (const Handle<GameObject>& r : doomed)
    if (GameObject* o = r.get()) DestroyTree(o);
  FreeGraveyard();
}

// First object, depth first in scene order, that is active itself (below active parents) and matches.
template <class Pred>
GameObject* World::FindFirstActive(Pred matches) const {
  // Filled in reverse so that the first root is popped first; children are pushed the same way.
  // With roots A and D, and B and C under A, the visit order is A, B, C, D.
  std::vector<GameObject*> stack(roots_.rbegin(), roots_.rend());
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    if (!o->activeSelf_) continue;
    if (matches(*o)) return o;
    for (auto it = o->transform_.children_.rbegin(); it != o->transform_.children_.rend(); ++it) stack.push_back(*it);
  }
  return nullptr;
}

GameObject* World::Find(const std::string& name) const {
  return FindFirstActive([&](const GameObject& o) { return o.name_ == name; });
}

GameObject* World::FindWithTag(const std::string& tag) const {
  return FindFirstActive([&](const GameObject& o) { return o.tag_ == tag; });
}

World::ConstructionScope::ConstructionScope(World& w) : world_(w) { ++world_.constructionDepth_; }

World::ConstructionScope::~ConstructionScope() {
  if (--world_.constructionDepth_ > 0) return;
  // Taken out before any callback runs: the depth is already zero, so a scope opened by a callback
  // fills and empties constructed_ itself.
  auto built = std::move(world_.constructed_);
  world_.constructed_.clear();
  // An object can come up twice, for instance through its parent's walk and its own entry; awoken_
  // and enabledCalled_ make the second visit do nothing.
  for (const Handle<GameObject>& h : built) {
    GameObject* o = h.get();
    if (o && !o->freed_ && o->activeInHierarchy()) world_.OnHierarchyActivated(o);
  }
}

// ---------------------------------------------------------------- lifecycle

void World::Call(Component* c, void (Component::*fn)(), const char* what) {
  // A throwing callback is logged and the frame goes on with the next component. Callers set their
  // flags before the call, so a failed Awake or Start is not tried again.
  try {
    (c->*fn)();
  } catch (const std::exception& e) {
    log::Error(c->TypeName() + "." + what + " threw: " + e.what());
  } catch (...) {
    log::Error(c->TypeName() + "." + what + " threw a non-standard exception");
  }
}

// Appending makes registration order the order of Update and Start. The component waits in
// pendingStart_ until it has been enabled.
void World::RegisterComponent(Component* c) {
  components_.push_back(c);
  pendingStart_.push_back(c);
}

// Awake runs once, even for a disabled component; OnEnable also needs the component enabled and
// its object active in the hierarchy.
void World::WakeAndEnable(Component* c) {
  if (c->freed_) return;
  if (!c->awoken_) {
    c->awoken_ = true;
    Call(c, &Component::Awake, "Awake");
  }
  // Tested after Awake, which may itself have disabled or destroyed the component or deactivated
  // its object. Setting the flag before the call keeps a nested activation from raising OnEnable
  // twice.
  if (c->enabled_ && !c->enabledCalled_ && !c->freed_ && c->object_->activeInHierarchy()) {
    c->enabledCalled_ = true;
    Call(c, &Component::OnEnable, "OnEnable");
  }
}

// Pairs each OnDisable with an earlier OnEnable. The flag is cleared first, so a nested call from
// OnDisable returns at once.
void World::DisableComponent(Component* c) {
  if (!c->enabledCalled_) return;
  c->enabledCalled_ = false;
  Call(c, &Component::OnDisable, "OnDisable");
}

void World::OnHierarchyActivated(GameObject* root) {
  if (constructionDepth_ > 0) {
    constructed_.push_back(root);
    return;
  }
  if (root->freed_ || !root->activeInHierarchy()) return;
  // Callbacks may add components or children; indices and copies keep the walk valid.
  for (std::size_t i = 0; i < root->components_.size(); ++i) {
    // Asked again for each component, since the previous one's callback may have deactivated the
    // object.
    if (!root->activeInHierarchy()) return;
    WakeAndEnable(root->components_[i].get());
  }
  std::vector<Handle<GameObject>> children(root->transform_.children_.begin(), root->transform_.children_.end());
  for (const auto& h : children)
    if (GameObject* child = h.get(); child && child->activeSelf_) OnHierarchyActivated(child);
}

// Routines are ended, not paused: reactivating the object does not bring them back.
void World::OnHierarchyDeactivated(GameObject* root) {
  for (std::size_t i = 0; i < root->components_.size(); ++i) {
    Component* c = root->components_[i].get();
    DisableComponent(c);
    StopRoutinesOf(c);
  }
  std::vector<Handle<GameObject>> children(root->transform_.children_.begin(), root->transform_.children_.end());
  for (const auto& h : children)
    if (GameObject* child = h.get()) OnHierarchyDeactivated(child);
}

void World::RunPendingStarts() {
  // The size is read on each turn, so components registered by a Start are reached in this same
  // pass. Entries are nulled, not erased, to keep the indices steady until the end.
  for (std::size_t i = 0; i < pendingStart_.size(); ++i) {
    Component* c = pendingStart_[i];
    if (!c) continue;
    if (c->freed_) {
      pendingStart_[i] = nullptr;
      continue;
    }
    // A component not yet enabled keeps its place in the queue and starts in the first pass after
    // its OnEnable. The entry is cleared before the call so that Start runs once.
    if (c->enabledCalled_) {
      pendingStart_[i] = nullptr;
      c->started_ = true;
      Call(c, &Component::Start, "Start");
    }
  }
  std::erase(pendingStart_, nullptr);
}

// Order matters: OnDisable, then OnDestroy if Awake ever ran, then the routines, so that one
// started by either callback is stopped too. Memory is released later by FreeGraveyard.
void World::DestroyComponentNow(Component* c) {
  if (c->freed_) return;
  c->destroying_ = true;
  DisableComponent(c);
  if (c->awoken_) Call(c, &Component::OnDestroy, "OnDestroy");
  StopRoutinesOf(c);
  c->freed_ = true;
}

void World::DestroyTree(GameObject* object) {
  if (object->freed_) return;
  object->destroying_ = true;
  // A separate pass, so every component here has had its OnDisable before the first OnDestroy
  // runs.
  for (std::size_t i = 0; i < object->components_.size(); ++i) {
    Component* c = object->components_[i].get();
    c->destroying_ = true;
    DisableComponent(c);
  }
  for (std::size_t i = 0; i < object->components_.size(); ++i) DestroyComponentNow(object->components_[i].get());
  object->freed_ = true;
  graveyard_.push_back(object);
  // A copy, because an OnDestroy further down may change the child list.
  std::vector<GameObject*> children = object->transform_.children_;
  for (GameObject* child : children) DestroyTree(child);
}

// Removes freed objects and components from every list that still names them, then releases them.
void World::FreeGraveyard() {
  // Nulled in place because DestroyImmediate can bring us here from inside a
  // ForEachActiveComponent loop, where erasing would shift the indices. EraseFreedEntries compacts
  // the list at the end of the frame.
  for (Component*& c : components_)
    if (c && c->freed_) c = nullptr;
  for (Component*& c : pendingStart_)
    if (c && c->freed_) c = nullptr;
  // These tests read through the pointers, so they must run before anything is released below.
  std::erase_if(pendingDestroyComponents_, [](Component* c) { return c->freed_; });
  std::erase_if(pendingDestroyObjects_, [](GameObject* o) { return o->freed_; });

  // Components destroyed on their own: take them off their (surviving) objects.
  for (Component* c : componentGraveyard_) {
    GameObject* o = c->object_;
    // The object is going too and takes its components with it.
    if (o->freed_) continue;
    auto& list = o->components_;
    list.erase(std::remove_if(list.begin(), list.end(), [c](const auto& p) { return p.get() == c; }), list.end());
  }
  componentGraveyard_.clear();

  // Each list that loses members is compacted once, whatever the number of members it loses:
  // erasing them one at a time made destroying N roots (or N children of one parent) cost N².
  auto doomed = std::move(graveyard_);
  graveyard_.clear();
  bool rootsLost = false;
  std::vector<GameObject*> parents;  // surviving parents that lost children
  for (GameObject* o : doomed) {
    GameObject* parent = o->transform_.parent_;
    // A parent that is itself freed needs no cleaning of its child list.
    if (!parent) rootsLost = true;
    else if (!parent->freed_) parents.push_back(parent);
    o->MarkDead();
  }
  if (rootsLost) std::erase_if(roots_, [](const GameObject* o) { return o->freed_; });
  // Sorting puts repeats side by side for unique: a parent that lost three children is listed
  // three times but compacted once.
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  for (GameObject* p : parents) std::erase_if(p->transform_.children_, [](const GameObject* o) { return o->freed_; });
  // The single pass is chosen once a quarter of the table is freed: 25 of 100 objects take it, 24
  // go through the swaps below.
  if (doomed.size() * 4 >= objects_.size()) {
    // Most of the world goes (a scene unloaded, the world closing): one pass over the table frees
    // them in creation order and renumbers the survivors, touching each object once.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
      if (objects_[i]->freed_) {
        objects_[i].reset();
        continue;
      }
      // Closes the gaps in order: from A, freed, B, the B moves to slot 1 and the table shrinks to
      // two. The test avoids moving an entry onto itself.
      if (kept != i) objects_[kept] = std::move(objects_[i]);
      objects_[kept]->slot_ = kept;
      ++kept;
    }
    objects_.resize(kept);
    return;
  }
  for (GameObject* o : doomed) {
    // Read at this point because an earlier turn may have moved the object. The last entry fills
    // the gap: freeing slot 1 of A, B, C, D leaves A, D, C. Table order therefore carries no
    // meaning; scene order lives in roots_ and the child lists.
    std::size_t slot = o->slot_;
    if (slot + 1 != objects_.size()) {
      std::swap(objects_[slot], objects_.back());
      objects_[slot]->slot_ = slot;
    }
    objects_.pop_back();
  }
}

void World::EraseFreedEntries() {
  std::erase(components_, nullptr);
  // While a routine is inside Advance, a resume loop may be walking this list by index, so
  // finished entries wait.
  if (routineDepth_ == 0) std::erase_if(routines_, [](const auto& s) { return s->done; });
}

void World::ProcessDestroys() {
  // OnDestroy may destroy more; a bounded number of passes drains that.
  for (int pass = 0; pass < 64 && (!pendingDestroyObjects_.empty() || !pendingDestroyComponents_.empty()); ++pass) {
    // Both queues are emptied before any callback, so whatever an OnDestroy queues falls to the
    // next pass.
    auto comps = std::move(pendingDestroyComponents_);
    auto objs = std::move(pendingDestroyObjects_);
    pendingDestroyComponents_.clear();
    pendingDestroyObjects_.clear();
    for (Component* c : comps) {
      if (c->freed_) continue;
      DestroyComponentNow(c);
      // Listed so that FreeGraveyard takes it off its object; components that die with their
      // object need no entry.
      componentGraveyard_.push_back(c);
    }
    for (GameObject* o : objs) DestroyTree(o);
    FreeGraveyard();
  }
  // Runs even when nothing was queued, to clear nulls left by DestroyImmediate and routines that
  // finished this frame.
  EraseFreedEntries();
}

// ---------------------------------------------------------------- frame

void World::SetTimeScale(double scale) { time_.timeScale = std::max(0.0, scale); }

// Zero, negative and NaN values are ignored and the old step stays, as RunFixedSteps needs a
// positive step to use up its accumulator.
void World::SetFixedDeltaTime(double seconds) {
  if (seconds > 0) time_.fixedDeltaTime = static_cast<float>(seconds);
}

void World::SetMaximumDeltaTime(double seconds) {
  if (seconds > 0) time_.maximumDeltaTime = seconds;
}

template <class F>
void World::ForEachActiveComponent(F&& f) {
  // The count is fixed up front, so components registered by a callback wait for the next pass.
  // Each entry is tested just before its call, since an earlier callback may have disabled or
  // freed it.
  std::size_t n = components_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (c && c->enabledCalled_ && !c->freed_) f(c);
  }
}

// Spends the frame's scaled time in equal steps and carries the rest over. With a step of 0.02, a
// frame of 0.05 runs two steps and keeps 0.01; another such frame has 0.06 to spend and runs
// three.
void World::RunFixedSteps() {
  // Read once, so a SetFixedDeltaTime from a callback takes effect in the next frame.
  const double step = time_.fixedDeltaTime;
  fixedAccumulator_ += time_.deltaTime;
  int steps = 0;
  while (fixedAccumulator_ + kTimeEpsilon >= step && steps < maxFixedStepsPerFrame_) {
    fixedAccumulator_ -= step;
    ++steps;
    ++fixedStepCount_;
    time_.fixedTime += step;
    // During a step deltaTime holds the step length, so FixedUpdate code can read it; the frame's
    // own value is put back afterwards for Update.
    float frameDelta = time_.deltaTime;
    time_.deltaTime = static_cast<float>(step);
    time_.inFixedStep = true;
    ForEachActiveComponent([this](Component* c) {
      if (c->started_ && (c->wants_ & Component::kWantsFixedUpdate)) Call(c, &Component::FixedUpdate, "FixedUpdate");
    });
    onPhysicsStep.Raise(static_cast<float>(step));
    ResumeFixedUpdateRoutines();
    time_.inFixedStep = false;
    time_.deltaTime = frameDelta;
  }
  // Past the cap the backlog is dropped whole: carrying even one step over would run it in the
  // next frame on top of that frame's own time.
  if (steps == maxFixedStepsPerFrame_ && fixedAccumulator_ + kTimeEpsilon >= step) fixedAccumulator_ = 0;
  // The tolerance may run a step up to a microsecond early and leave a tiny negative rest.
  if (fixedAccumulator_ < 0) fixedAccumulator_ = 0;
}

void World::Step(double realSeconds) {
  CurrentForFrame current(this);
  // Written as a negation so that NaN is caught along with negative values; the frame still runs,
  // with no time passing.
  if (!(realSeconds >= 0)) realSeconds = 0;
  ++time_.frameCount;
  time_.unscaledDeltaTime = static_cast<float>(realSeconds);
  time_.unscaledTime += realSeconds;
  // The cap and the scale touch scaled time only: 2 real seconds with a maximum of 0.25 and a
  // scale of 0.5 add 0.125 to time and 2 to unscaledTime.
  double scaled = std::min(realSeconds, time_.maximumDeltaTime) * time_.timeScale;
  time_.deltaTime = static_cast<float>(scaled);
  time_.time += scaled;

  ++phaseSerial_;
  onPlatformEvents.Raise();
  RunPendingStarts();
  ++phaseSerial_;
  RunFixedSteps();
  // A second round for components enabled during the fixed steps, so they start before this
  // frame's Update. Those enabled later, in Update for instance, start next frame.
  RunPendingStarts();
  ++phaseSerial_;
  ForEachActiveComponent([this](Component* c) {
    if (c->started_ && (c->wants_ & Component::kWantsUpdate)) Call(c, &Component::Update, "Update");
  });
  // After Update, so resumed routines see its results, and before tweens and LateUpdate.
  ResumeRoutines();
  ++phaseSerial_;
  onTweens.Raise();
  ++phaseSerial_;
  ForEachActiveComponent([this](Component* c) {
    if (c->started_ && (c->wants_ & Component::kWantsLateUpdate)) Call(c, &Component::LateUpdate, "LateUpdate");
  });
  onLateUpdate.Raise();
  onRender.Raise();
  ResumeEndOfFrameRoutines();
  onEndOfFrame.Raise();
  // Last, so objects passed to Destroy during the frame stay valid through every phase above.
  ProcessDestroys();
}

void World::RunFrames(int frames, double realSeconds) {
  for (int i = 0; i < frames; ++i) Step(realSeconds);
}

// Measures unscaled time in whole frames and may overshoot: 1.0 seconds in frames of 0.3 takes
// four, 1.2 seconds in all. A zero or negative frame length would never get there, hence the early
// return.
void World::RunFor(double seconds, double frameSeconds) {
  if (frameSeconds <= 0) return;
  double start = time_.unscaledTime;
  while (time_.unscaledTime - start + kTimeEpsilon < seconds) Step(frameSeconds);
}

// ---------------------------------------------------------------- routines

RoutineHandle World::StartRoutine(Component* host, Routine routine) {
  if (!routine) return {};
  if (host && !host->gameObject().activeInHierarchy()) {
    log::Error("Routine couldn't be started because the object '" + host->gameObject().name() + "' is inactive");
    return {};
  }
  auto s = std::make_shared<RoutineState>();
  s->host = host;
  s->stack.push_back(std::make_shared<Routine>(std::move(routine)));
  // Listed before its first step, so a StopRoutinesOf made within that step finds it. The step
  // runs before this function returns, so the handle may already be finished.
  routines_.push_back(s);
  Advance(*s);
  return RoutineHandle(s);
}

// Only sets the mark, so a routine can stop itself: Advance looks at it after each step, and
// EraseFreedEntries drops the state later.
void World::StopRoutine(const RoutineHandle& routine) {
  if (auto s = routine.state().lock()) s->done = true;
}

void World::StopRoutinesOf(const Component* host) {
  if (!host || routines_.empty()) return;
  for (auto& s : routines_)
    if (s->host == host) s->done = true;
}

// Finished routines stay listed until the end of the frame, so they are left out of the count.
std::size_t World::runningRoutineCount() const {
  return static_cast<std::size_t>(std::count_if(routines_.begin(), routines_.end(), [](const auto& s) { return !s->done; }));
}

// Runs the top of the stack until it yields a real wait. If an outer routine yields an inner one,
// the inner is pushed and stepped; when it ends it is popped and the outer goes on, all in one
// call.
void World::Advance(RoutineState& s) {
  ++routineDepth_;
  while (!s.done) {
    std::shared_ptr<Routine> top = s.stack.back();
    bool more = false;
    try {
      more = top->MoveNext();
    } catch (const std::exception& e) {
      log::Error("Routine " + RoutineName(s) + " threw: " + e.what());
      // Ends the whole stack: the callers of a nested routine that threw are not resumed.
      s.done = true;
      break;
    } catch (...) {
      log::Error("Routine " + RoutineName(s) + " threw a non-standard exception");
      s.done = true;
      break;
    }
    if (s.done) break;  // stopped from inside its own step
    if (!more) {
      s.stack.pop_back();
      if (s.stack.empty()) s.done = true;
      continue;  // the caller of a finished nested routine goes on in the same frame
    }
    YieldInstruction y = top->TakeCurrent();
    if (auto* inner = std::get_if<std::shared_ptr<Routine>>(&y)) {
      // A null or finished nested routine is passed over and the caller continues at once.
      if (*inner && !(*inner)->Done()) s.stack.push_back(*inner);
      continue;  // a nested routine runs its first step at once
    }
    s.wait = std::move(y);
    // The three stamps serve different waits: Ready compares the frame, the end-of-frame pass the
    // serial, and the fixed-step pass the step count.
    s.yieldFrame = time_.frameCount;
    s.yieldSerial = phaseSerial_;
    s.yieldFixedStep = fixedStepCount_;
    if (auto* w = std::get_if<WaitForSeconds>(&s.wait)) s.target = time_.time + w->seconds;
    if (auto* w = std::get_if<WaitForSecondsRealtime>(&s.wait)) s.target = time_.unscaledTime + w->seconds;
    break;
  }
  --routineDepth_;
}

bool World::Ready(RoutineState& s) {
  // Waits checked here last until a later frame, even WaitForSeconds with zero; a routine started
  // in Update is not resumed again by the same frame's pass.
  if (s.done || s.yieldFrame >= time_.frameCount) return false;
  try {
    return std::visit(
        [&](auto& w) -> bool {
          using W = std::decay_t<decltype(w)>;
          if constexpr (std::is_same_v<W, NextFrame>) {
            return true;
          } else if constexpr (std::is_same_v<W, WaitForSeconds>) {
            return time_.time + kTimeEpsilon >= s.target;
          } else if constexpr (std::is_same_v<W, WaitForSecondsRealtime>) {
            return time_.unscaledTime + kTimeEpsilon >= s.target;
          } else if constexpr (std::is_same_v<W, WaitUntil>) {
            // An empty predicate counts as met, here and in WaitWhile, so the routine goes on
            // instead of hanging.
            return !w.predicate || w.predicate();
          } else if constexpr (std::is_same_v<W, WaitWhile>) {
            return !w.predicate || !w.predicate();
          } else if constexpr (std::is_same_v<W, std::shared_ptr<CustomYieldInstruction>>) {
            return !w || !w->keepWaiting();
          } else if constexpr (std::is_same_v<W, RoutineHandle>) {
            return !w.Running();
          } else {
            return false;  // end of frame and fixed-update waits resume elsewhere
          }
        },
        s.wait);
  } catch (const std::exception& e) {
    log::Error("Routine " + RoutineName(s) + " wait condition threw: " + e.what());
    // A condition that threw ends its routine rather than being asked again every frame.
    s.done = true;
    return false;
  }
}

void World::ResumeRoutines() {
  ++phaseSerial_;
  std::size_t n = routines_.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Copied because a resumed routine may start others, and the growing vector would invalidate a
    // reference. Those new ones lie past n and have already had their first step.
    std::shared_ptr<RoutineState> s = routines_[i];
    if (Ready(*s)) Advance(*s);
  }
}

void World::ResumeEndOfFrameRoutines() {
  ++phaseSerial_;
  std::size_t n = routines_.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::shared_ptr<RoutineState> s = routines_[i];
    // A wait yielded earlier this frame has a smaller serial and resumes now; one yielded again
    // during this pass has the same serial and waits for the next frame.
    if (!s->done && std::holds_alternative<WaitForEndOfFrame>(s->wait) && s->yieldSerial < phaseSerial_) Advance(*s);
  }
}

void World::ResumeFixedUpdateRoutines() {
  std::size_t n = routines_.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A wait yielded during step 5, in FixedUpdate or in this pass, resumes in step 6, which may
    // belong to the same frame.
    std::shared_ptr<RoutineState> s = routines_[i];
    if (!s->done && std::holds_alternative<WaitForFixedUpdate>(s->wait) && s->yieldFixedStep < fixedStepCount_)
      Advance(*s);
  }
}

// ---------------------------------------------------------------- application events

void World::SendApplicationPause(bool paused) {
  // Components hear of it before the event's listeners, and one that throws a standard exception
  // does not keep the others from being told.
  ForEachActiveComponent([paused](Component* c) {
    try {
      c->OnApplicationPause(paused);
    } catch (const std::exception& e) {
      log::Error(c->TypeName() + ".OnApplicationPause threw: " + e.what());
    }
  });
  onApplicationPause.Raise(paused);
}

void World::SendApplicationFocus(bool focused) {
  ForEachActiveComponent([focused](Component* c) {
    try {
      c->OnApplicationFocus(focused);
    } catch (const std::exception& e) {
      log::Error(c->TypeName() + ".OnApplicationFocus threw: " + e.what());
    }
  });
  onApplicationFocus.Raise(focused);
}

// Only sends the notice; the world is not torn down and can still be stepped.
void World::SendApplicationQuit() {
  ForEachActiveComponent([](Component* c) {
    try {
      c->OnApplicationQuit();
    } catch (const std::exception& e) {
      log::Error(c->TypeName() + ".OnApplicationQuit threw: " + e.what());
    }
  });
  onApplicationQuit.Raise();
}

// ---------------------------------------------------------------- Time shortcuts

namespace Time {
// Without a world these give neutral values: zero, except 0.02 for the fixed step and 1 for the
// time scale.
float deltaTime() { return World::Current() ? World::Current()->time().deltaTime : 0.0f; }
float unscaledDeltaTime() { return World::Current() ? World::Current()->time().unscaledDeltaTime : 0.0f; }
float fixedDeltaTime() { return World::Current() ? World::Current()->time().fixedDeltaTime : 0.02f; }
double time() { return World::Current() ? World::Current()->time().time : 0.0; }
double unscaledTime() { return World::Current() ? World::Current()->time().unscaledTime : 0.0; }
double timeScale() { return World::Current() ? World::Current()->time().timeScale : 1.0; }
void SetTimeScale(double scale) {
  if (World::Current()) World::Current()->SetTimeScale(scale);
}
std::uint64_t frameCount() { return World::Current() ? World::Current()->time().frameCount : 0; }
}  // namespace Time

}  // namespace engine
