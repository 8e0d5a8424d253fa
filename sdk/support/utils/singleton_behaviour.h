#pragma once
// Base of every scene singleton. The kept instance gets OnAwake exactly once: at its own wake, or
// earlier when another object reads Instance() first. A duplicate destroys its own object when it
// wakes.

#include <string>

#include "engine/core/handle.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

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
  static T* Instance() {
    if (T* stored = _instance.get()) return stored;
    T* found = Find();
    _instance = found;
    if (!found) {
      detail::LogMissingInstance(typeid(T));
      return nullptr;
    }
    static_cast<SingletonBehaviour*>(found)->OnAwake();
    return found;
  }
  // Replaces the stored instance.
  static void SetInstance(T* instance) { _instance = instance; }

 protected:
  // Start-up work of the singleton; runs once for the kept instance.
  virtual void OnAwake() = 0;

  void Awake() final {
    T* instance = Instance();
    if (!instance) {
      T* found = Find();
      _instance = found;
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
  static T* Find() {
    engine::World* w = engine::World::Current();
    return w ? w->FindObjectOfType<T>() : nullptr;
  }
  static inline engine::Handle<T> _instance;
};

}  // namespace KelvoUtils
