#pragma once
// The scene's pool of cargo items, one queue per item type. Idle items are inactive children of
// the pool; a level only makes new ones when a queue runs dry.

#include <deque>
#include <map>
#include <vector>

#include "engine/content/component_registry.h"
#include "engine/content/template_ref.h"
#include "game/driving/stack_object.h"
#include "sdk/support/utils/singleton_behaviour.h"

namespace Game::Scripts::Driving {

struct StackObjectPoolData {
  StackObjectType ObjectType = StackObjectType::Brick;
  // The item's template; its root carries a StackObject.
  engine::TemplateRef StackObject;
  int StartSpawnAmount = 0;
  std::deque<engine::Handle<Driving::StackObject>> StackObjectQueue;
};

class StackObjectPool : public KelvoUtils::SingletonBehaviour<StackObjectPool> {
 public:
  std::vector<StackObjectPoolData> _stackObjectPoolData;

  // An idle item of that type, still inactive (the caller activates it); nullptr, logged, when
  // the type has no pool or its template is broken.
  StackObject* GetStackObjectFromPool(StackObjectType objectType);
  // Deactivates the item and queues it under its own type.
  void ReturnStackObjectToPool(StackObject* stackObject);
  // Idle items queued for a type (destroyed ones included until the next take).
  std::size_t IdleCount(StackObjectType objectType) const;

  static void DeclareFields(engine::TypeBuilder<StackObjectPool>& t);

 protected:
  void OnAwake() override;

 private:
  void Spawn(StackObjectPoolData& data, int count);
  std::map<StackObjectType, StackObjectPoolData*> _stackObjectPoolDict;
};

}  // namespace Game::Scripts::Driving
