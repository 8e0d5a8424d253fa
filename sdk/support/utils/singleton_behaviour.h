#pragma once
// Base of every scene singleton. The kept instance gets OnAwake exactly once: at its own wake, or
// earlier when another object reads Instance() first. A duplicate destroys its own object when it
// wakes. The stored instance belongs to the current world (a new world looks it up again).

#include <string>

#include "engine/core/handle.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/core/world_local.h"

namespace KelvoUtils {

namespace detail {
// The dotted full name of a type, namespace included ("Game.Scripts.GameController").
std::string FullTypeName(const std::type_info& type);
void LogMissingInstance(const std::type_info& type);
}  // namespace detail

template <class T>
class SingletonBehaviour : public engine::Component {
 public:
  // The instance; looked up among the active objects of the loaded scenes when none is stored
  // (that lookup calls its OnAwake). nullptr, with an error logged, when there is none.
  static T* Instance() { return InstanceIn(engine::World::Current()); }
  // Replaces the stored instance.
  static void SetInstance(T* instance) {
    if (engine::World* w = engine::World::Current()) Stored(*w) = instance;
  }

 protected:
  // Start-up work of the singleton; runs once for the kept instance.
  virtual void OnAwake() = 0;

  void Awake() final {
    T* instance = InstanceIn(&world());
    if (!instance) {
      T* found = world().FindObjectOfType<T>();
      Stored(world()) = found;
      if (found) {
        OnAwake();
      } else {
        detail::LogMissingInstance(typeid(T));
      }
      return;
    }
    if (instance != this) world().Destroy(&gameObject());
  }

 private:
  static T* InstanceIn(engine::World* w) {
    if (!w) {
      detail::LogMissingInstance(typeid(T));
      return nullptr;
    }
    engine::Handle<T>& stored = Stored(*w);
    if (T* live = stored.get()) return live;
    T* found = w->FindObjectOfType<T>();
    stored = found;
    if (!found) {
      detail::LogMissingInstance(typeid(T));
      return nullptr;
    }
    static_cast<SingletonBehaviour*>(found)->OnAwake();
    return found;
  }
  struct Slot {
    engine::Handle<T> instance;
  };
  static engine::Handle<T>& Stored(engine::World& w) { return engine::WorldLocal<Slot>::Of(w).instance; }
};

}  // namespace KelvoUtils
