#pragma once
// The input the scenes ship with, for tests that build their world by hand: a canvas holding the
// input controller and the full-screen image that catches the pointer for it.

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "game/driving/input_controller.h"

namespace Game::Scripts::Driving::testing {

// Creates "InputCanvas" with its "RaycastCatcher" in `world`; the controller it holds.
inline InputController* MakeFullScreenInput(engine::World& world) {
  engine::GameObject* canvas = world.CreateObject("InputCanvas");
  canvas->AddComponent<engine::Canvas>();
  engine::GameObject* catcher = world.CreateObject("RaycastCatcher", &canvas->transform());
  engine::Image* image = catcher->AddComponent<engine::Image>();
  auto* rect = catcher->GetComponent<engine::RectTransform>();
  rect->SetAnchors(engine::Vector2(0, 0), engine::Vector2(1, 1));
  rect->SetSizeDelta(engine::Vector2(0, 0));
  InputController* input = canvas->AddComponent<InputController>();
  input->_raycastCatcher = image;
  return input;
}

}  // namespace Game::Scripts::Driving::testing
