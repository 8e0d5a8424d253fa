#pragma once
// Small overlays with an animated hand and a caption that show the player which gesture to make.
// Each ends as soon as the player makes that gesture, or when the game stops it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/content/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace Game::Scripts::UI::Tutorials {

enum class TutorialType : std::int32_t { Tap = 0, Drag = 1, Hold = 2 };

class TutorialBase : public engine::Component {
 public:
  using Action = std::function<void()>;

  engine::Handle<engine::RectTransform> HandImage;
  engine::Handle<engine::Text> Text;
  float SpeedMultiplier = 1.0f;
  // The player has made the gesture; the tutorial ends within a frame.
  bool IsClicked = false;

  // Shows the tutorial and starts it; an empty text keeps the caption from the editor.
  virtual void Animate(Action onComplete, const std::string& text, float speedMultiplier);
  // Marks the gesture as made.
  virtual void OnFinish();

  static void DeclareFields(engine::TypeBuilder<TutorialBase>& t);

 private:
  // The input was on when the tutorial began; switched off since (a roll-over, an end sequence),
  // the gesture can no longer come and the tutorial goes.
  bool _inputWasOn = false;
};

// Pulses the hand until the player presses.
class TapTutorial : public TutorialBase {
 public:
  void Animate(Action onComplete, const std::string& text, float speedMultiplier) override;
  // Handler of InputController.PointerDown (screen pixels).
  void PointerDown(engine::Vector2 position);

 private:
  engine::Vector3 _initialScale = engine::Vector3::one();
};

// Shows a press and hold until the player presses.
class HoldTutorial : public TutorialBase {
 public:
  // The circle under the finger.
  engine::Handle<engine::RectTransform> holdPoint;

  void Animate(Action onComplete, const std::string& text, float speedMultiplier) override;
  // Handler of InputController.PointerDown (screen pixels).
  void PointerDown(engine::Vector2 position);

  static void DeclareFields(engine::TypeBuilder<HoldTutorial>& t);

 private:
  engine::Vector3 _initialScale = engine::Vector3::one();
};

// Slides the hand along a path until the player starts a drag.
class DragTutorial : public TutorialBase {
 public:
  // The path's corner points.
  std::vector<engine::Handle<engine::Transform>> _pathTransforms;

  void Animate(Action onComplete, const std::string& text, float speedMultiplier) override;
  // Handler of InputController.DragBegin.
  void OnDrag(engine::Vector3 direction);

  static void DeclareFields(engine::TypeBuilder<DragTutorial>& t);
};

}  // namespace Game::Scripts::UI::Tutorials
