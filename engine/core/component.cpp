/*
 * Passes enable changes and routine calls on to the world of the component's object, and makes
 * readable type names. Calls that go through world() need the component to be attached to an
 * object first.
 */
#include "engine/core/component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace engine {

World& Component::world() const { return object_->world(); }

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!object_) return;  // not attached yet: the flag applies when it is
  World& w = world();
  // On an inactive object, or during construction, only the flag changes and no callback is run
  // from here.
  if (!object_->activeInHierarchy() || w.constructionDepth_ > 0) return;
  if (enabled) {
    w.WakeAndEnable(this);
  } else {
    w.DisableComponent(this);
  }
}

bool Component::isActiveAndEnabled() const { return enabled_ && object_ && object_->activeInHierarchy(); }

RoutineHandle Component::StartRoutine(Routine routine) { return world().StartRoutine(this, std::move(routine)); }

void Component::StopRoutine(const RoutineHandle& routine) { world().StopRoutine(routine); }

void Component::StopAllRoutines() { world().StopRoutinesOf(this); }

std::string Component::TypeName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // The result is a malloc'd buffer that the caller must free, or null on failure, when the
  // mangled name is used instead.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return out;
}

}  // namespace engine
