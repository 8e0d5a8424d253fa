#pragma once
// Thuds as the cargo lands in an end sequence: one per brick that fills its slot of the building
// (at most a few a frame, the bricks land in quick runs) and one per box set down at a house or
// on a stair. One scene object serves every level.

#include <string>
#include <vector>

#include "engine/content/component_registry.h"
#include "engine/core/component.h"
#include "game/driving/stack_object.h"
#include "game/driving/vehicle_anim_controller.h"

namespace Game::Scripts::EndGame {

class EndGameSounds : public engine::Component {
 public:
  // ---- designer-set
  std::string _brickClip = "Sounds/BrickThud.wav";
  std::string _boxClip = "Sounds/BoxThud.wav";
  float _volume = 0.6f;
  int _mostThudsAFrame = 2;

  static void DeclareFields(engine::TypeBuilder<EndGameSounds>& t);

 protected:
  void Start() override;
  void Update() override;

 private:
  void Begin(Driving::VehicleAnimController& vehicle);
  void Thud(const std::string& clip, int index);
  int FilledSlots() const;

  engine::Handle<Driving::VehicleAnimController> _vehicle;
  bool _inSequence = false;
  engine::Handle<engine::Transform> _slots;
  int _filled = 0;
  struct Box {
    engine::Handle<Driving::StackObject> item;
    bool landed = false;
  };
  std::vector<Box> _boxes;
  int _thuds = 0;
};

}  // namespace Game::Scripts::EndGame
