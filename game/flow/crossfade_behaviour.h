#pragma once
// The full-screen fade that hides the swap of levels. It covers the screen by tweening its image
// from the transparent to the covered colour, and uncovers it the other way, both on real time
// (a paused game still fades). The covered colour is whatever colour the image has in the scene.

#include <functional>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"

namespace Game::Scripts {

class CrossfadeBehaviour : public engine::Component {
 public:
  // The registered fade of the current world (the first one that woke), or null.
  static CrossfadeBehaviour* Instance();

  // Designer fields: seconds to cover; seconds to uncover a fully covered screen.
  float CrossfadeIn = 0.35f;
  float CrossfadeOut = 0.35f;

  // Covers the screen, then runs the callback (may be empty).
  void BeginTransition(std::function<void()> transitionActiveCallback);
  // Uncovers the screen, hides the object, then runs the callback (may be empty).
  void EndTransition(std::function<void()> transitionCompleteCallback);
  // The full-screen image, looked up on first use (which also takes the cover colours from it).
  engine::Image* Image();

 protected:
  void Awake() override;

 private:
  // Completes a running fade at once (its end colour and callback) and removes it.
  void FinishRunningFade();

  engine::Handle<engine::Image> _image;
  engine::Color _openColor;
  engine::Color _closeColor;
  bool _triggered = false;
  engine::Tween _fade;
};

}  // namespace Game::Scripts
