/*
 * Builds the slot objects of a rectangular building by walking one point around the walls, layer
 * after layer. SpawnBricks first clears the old slots, then hands each position to Place, which
 * creates the slot under _startPoint and records it in _bricks, so child order and list order
 * agree.
 */
#include "game/endgame/brick_spawner_helper.h"

#include "engine/core/world.h"

namespace Game::Scripts::EndGame {

using engine::Vector3;

void BrickSpawnerHelper::DeclareFields(engine::TypeBuilder<BrickSpawnerHelper>& t) {
  t.Field("_brick", &BrickSpawnerHelper::_brick)
      .Field("_startPoint", &BrickSpawnerHelper::_startPoint)
      .Field("_xCount", &BrickSpawnerHelper::_xCount)
      .Range(0, 50)
      .Field("_yCount", &BrickSpawnerHelper::_yCount)
      .Range(0, 200)
      .Field("_zCount", &BrickSpawnerHelper::_zCount)
      .Range(0, 50)
      .Field("_xDistance", &BrickSpawnerHelper::_xDistance)
      .Field("_yDistance", &BrickSpawnerHelper::_yDistance)
      .Field("_zDistance", &BrickSpawnerHelper::_zDistance);
}

void BrickSpawnerHelper::DestroyBricks() {
  _bricks.clear();
  engine::Transform* start = _startPoint.get();
  // Without a start point the list is still emptied, but no object is removed.
  if (!start) return;
  while (start->childCount() > 0) world().DestroyImmediate(&start->GetChild(0).gameObject());
}

void BrickSpawnerHelper::Place(Vector3 at, bool turned) {
  engine::Transform* start = _startPoint.get();
  // With no template set, a plain object named Brick marks the slot.
  engine::GameObject* slot = _brick ? _brick.Instantiate(start) : world().CreateObject("Brick", start);
  if (!slot) return;
  slot->transform().SetPosition(at);
  slot->transform().SetRotation(turned ? engine::Quaternion::Euler({0, 90, 0}) : engine::Quaternion::identity());
  _bricks.emplace_back(slot);
}

void BrickSpawnerHelper::SpawnBricks() {
  DestroyBricks();
  engine::Transform* start = _startPoint.get();
  if (!start) return;
  Vector3 p = start->position();
  for (int layer = 0; layer < _yCount; ++layer) {
    for (int i = 0; i < _xCount; ++i, p.x += _xDistance) Place(p, true);
    // Each loop ends one spacing past its last brick, so this steps back onto it.
    p.x -= _xDistance;
    // With the defaults, z goes from 0 to 0.9, the side wall ends at 3.9, and the far wall stands
    // at 4.8. The way back mirrors these offsets, so the point returns to its start before rising
    // a layer.
    p.z += 0.9f * _zDistance;
    for (int i = 0; i < _zCount; ++i, p.z += _zDistance) Place(p, false);
    p.z -= 0.1f * _zDistance;
    for (int i = 0; i < _xCount; ++i, p.x -= _xDistance) Place(p, true);
    p.x += _xDistance;
    p.z -= 0.9f * _zDistance;
    for (int i = 0; i < _zCount; ++i, p.z -= _zDistance) Place(p, false);
    p.z += 0.1f * _zDistance;
    p.y += _yDistance;
  }
}

}  // namespace Game::Scripts::EndGame
