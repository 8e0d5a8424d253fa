#pragma once
// The demo scene's own behaviour, until the game's scenes exist: a truck that rolls down the
// road and brakes while the pointer or space is held, and a small HUD.

#include <string>

#include "engine/content/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/spline/spline.h"
#include "engine/spline/spline_follower.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"

namespace varnhold {

// Rolls the truck downhill; holding the pointer (or space) brakes. With _autoplay it brakes by
// itself in a steady rhythm, so a headless run exercises the same path.
class DemoDriver : public engine::Component {
 public:
  // Held by handle: at tear-down these may go before this component does.
  engine::Handle<engine::SplineFollower> _follower;
  engine::Handle<engine::Text> _speedText;
  engine::Handle<engine::Button> _restartButton;
  float _cruiseSpeed = 14.0f;  // m/s
  float _brakeSpeed = 4.0f;    // m/s
  float _acceleration = 6.0f;  // m/s per second
  bool _autoplay = false;

  bool braking() const { return braking_; }
  int laps() const { return laps_; }

 protected:
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Restart();
  bool braking_ = false;
  int laps_ = 0;
  engine::EventToken restartToken_ = 0;
  engine::EventToken endToken_ = 0;
};

// Declares the demo components for content files.
void RegisterDemoComponents(engine::ComponentRegistry& registry);

}  // namespace varnhold
