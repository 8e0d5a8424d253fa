#pragma once
// Authoring: lays out the brick slots of a rectangular building under _startPoint, layer by
// layer, each layer once around the four walls with the corners staggered. The generation order
// is the slot order the end sequence fills. The building tool runs it and writes the result as a
// building template; nothing calls it while the game runs.

#include <vector>

#include "engine/content/component_registry.h"
#include "engine/content/template_ref.h"
#include "engine/core/component.h"

namespace Game::Scripts::EndGame {

class BrickSpawnerHelper : public engine::Component {
 public:
  engine::TemplateRef _brick;                  // the slot object copied for every slot
  engine::Handle<engine::Transform> _startPoint;  // first slot position; parent of all slots
  int _xCount = 6, _yCount = 10, _zCount = 4;  // bricks along x, layers, bricks along z
  float _xDistance = 1.0f, _yDistance = 0.35f, _zDistance = 1.0f;  // spacings, metres
  std::vector<engine::Handle<engine::GameObject>> _bricks;  // generated slots, in order

  // Removes the old slots and generates 2 x (_xCount + _zCount) slots per layer.
  void SpawnBricks();
  // Removes every child of _startPoint at once.
  void DestroyBricks();

  static void DeclareFields(engine::TypeBuilder<BrickSpawnerHelper>& t);

 private:
  void Place(engine::Vector3 at, bool turned);
};

}  // namespace Game::Scripts::EndGame
