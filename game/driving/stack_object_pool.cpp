/*
 * Keeps a queue of inactive items for each type and hands them out oldest first. OnAwake fills the
 * queues and indexes them by type; from then on items circulate between GetStackObjectFromPool and
 * ReturnStackObjectToPool. The index points at elements of _stackObjectPoolData, so that vector
 * must not grow or be reordered after OnAwake.
 */
#include "game/driving/stack_object_pool.h"

#include <cmath>

#include "engine/content/content_service.h"
#include "engine/core/log.h"

namespace Game::Scripts::Driving {

void StackObjectPool::DeclareFields(engine::TypeBuilder<StackObjectPool>& t) {
  t.Field("_stackObjectPoolData", &StackObjectPool::_stackObjectPoolData);
}

void StackObjectPool::OnAwake() {
  _stackObjectPoolDict.clear();
  for (StackObjectPoolData& data : _stackObjectPoolData) {
    data.StackObjectQueue.clear();
    _stackObjectPoolDict[data.ObjectType] = &data;
    Spawn(data, data.StartSpawnAmount);
  }
}

void StackObjectPool::Spawn(StackObjectPoolData& data, int count) {
  for (int i = 0; i < count; ++i) {
    StackObject* item = data.StackObject.Instantiate<StackObject>(&transform());
    if (!item) return;  // the template's error is already logged
    // Overrides the template's own type, so a returned item finds the queue it came from.
    item->ObjectType = data.ObjectType;
    item->gameObject().SetActive(false);
    data.StackObjectQueue.push_back(item);
  }
}

StackObject* StackObjectPool::GetStackObjectFromPool(StackObjectType objectType) {
  auto it = _stackObjectPoolDict.find(objectType);
  if (it == _stackObjectPoolDict.end()) {
    engine::log::Error("StackObjectPool: no pool for stack object type " + std::to_string(static_cast<int>(objectType)));
    return nullptr;
  }
  StackObjectPoolData& data = *it->second;
  // Dead handles go first; otherwise a queue holding only destroyed items would count as stocked
  // and nothing would be spawned.
  std::erase_if(data.StackObjectQueue, [](const engine::Handle<StackObject>& h) { return !h; });
  // Rounding up yields at least one item for a positive start amount: 3 gives 1. A start amount of
  // 0 gives none, and the call returns nullptr.
  if (data.StackObjectQueue.empty()) Spawn(data, static_cast<int>(std::ceil(0.1 * data.StartSpawnAmount)));
  if (data.StackObjectQueue.empty()) return nullptr;
  StackObject* item = data.StackObjectQueue.front().get();
  data.StackObjectQueue.pop_front();
  return item;
}

void StackObjectPool::ReturnStackObjectToPool(StackObject* stackObject) {
  if (!stackObject) return;
  stackObject->gameObject().SetActive(false);
  stackObject->transform().SetParent(&transform(), true);
  auto it = _stackObjectPoolDict.find(stackObject->ObjectType);
  if (it == _stackObjectPoolDict.end()) return;
  // An item queued twice could be handed to two users at once.
  for (const auto& h : it->second->StackObjectQueue)
    if (h.get() == stackObject) return;  // already idle
  it->second->StackObjectQueue.push_back(stackObject);
}

std::size_t StackObjectPool::IdleCount(StackObjectType objectType) const {
  auto it = _stackObjectPoolDict.find(objectType);
  return it == _stackObjectPoolDict.end() ? 0 : it->second->StackObjectQueue.size();
}

}  // namespace Game::Scripts::Driving
