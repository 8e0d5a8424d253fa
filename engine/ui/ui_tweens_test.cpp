/*
 * Steps one world by hand to check that tweening one axis or the alpha leaves the other components
 * alone, and that a tween ends with Kill() or with its target.
 */
#include "engine/ui/ui_tweens.h"

#include <gtest/gtest.h>

#include "engine/core/world.h"

namespace engine {
namespace {

TEST(UiTweensTest, AnchorAxesAndAlphaMoveAloneAndEndWithTheirTarget) {
  World world;
  GameObject* panel = world.CreateObject("panel");
  auto* rect = panel->AddComponent<RectTransform>();
  auto* image = panel->AddComponent<Image>();
  rect->SetAnchoredPosition({10, -300});
  image->color = Color(1, 0.5f, 0.25f, 0);

  // Linear easing gives exact halfway values: 0.1 s of 0.2 s takes y from -300 to -150 and alpha
  // from 0 to 0.3.
  Tweens(*rect).AnchorPosY(0, 0.2f).SetEase(Ease::Linear);
  Tweens(*image).Fade(0.6f, 0.2f).SetEase(Ease::Linear);
  world.Step(0.1);  // made between frames: this frame is their first
  EXPECT_NEAR(rect->anchoredPosition().y, -150, 1e-3);
  EXPECT_EQ(rect->anchoredPosition().x, 10);
  EXPECT_NEAR(image->color.a, 0.3f, 1e-6);
  EXPECT_EQ(image->color.r, 1);
  world.Step(0.1);
  EXPECT_EQ(rect->anchoredPosition(), Vector2(10, 0));
  EXPECT_EQ(image->color, Color(1, 0.5f, 0.25f, 0.6f));

  Tweens(*rect).AnchorPos({50, 50}, 1.0f);
  Tweens(*image).Color(Color(0, 0, 0, 1), 1.0f);
  Tweens(*panel).LocalMoveX(3, 1.0f);
  EXPECT_EQ(Tweens(*image).Kill(), 1);  // only the graphic's own
  world.Destroy(rect);                  // the rectangle's tween ends quietly with it
  // 12 frames of 0.1 s make 1.2 s, past the 1 s duration, so the panel's move has finished too and
  // no tween is left.
  world.RunFrames(12, 0.1);
  EXPECT_EQ(image->color, Color(1, 0.5f, 0.25f, 0.6f));
  EXPECT_EQ(panel->transform().localPosition().x, 3.0f);
  EXPECT_EQ(world.GetService<TweenManager>().activeCount(), 0u);
}

}  // namespace
}  // namespace engine
