#pragma once
// The views of the game's three panels as the level cycle needs them. They report themselves open
// at once and show whatever their template holds. Their full behaviour (progress bar, level
// caption, coin counter, the game-over sequence) belongs to the game's UI; these stand-ins keep
// the panel calls of the cycle working end to end until that lands.

#include <memory>

#include "engine/core/handle.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "sdk/navigation/panel_view.h"

namespace Game::Scripts {

class LoadingPanel : public KelvoNavigation::Models::PanelView {
 protected:
  void Open(std::shared_ptr<KelvoNavigation::Models::PanelParams> p) override;
};

class InGamePanel : public KelvoNavigation::Models::PanelView {
 protected:
  void Open(std::shared_ptr<KelvoNavigation::Models::PanelParams> p) override;
};

// Stand-in game-over panel: no sequence of its own. It credits the coins earned (saved at once)
// and, after _standInSeconds of real time, runs the record's OnCompleted, which ends the game.
class GameOverPanel : public KelvoNavigation::Models::PanelView {
 public:
  float _standInSeconds = 1.5f;
  // Optional texts for the result and the coins earned.
  engine::Handle<engine::Text> _resultText;
  engine::Handle<engine::Text> _coinText;

 protected:
  void Open(std::shared_ptr<KelvoNavigation::Models::PanelParams> p) override;
  void Close() override;

 private:
  engine::Tween _done;
};

}  // namespace Game::Scripts
