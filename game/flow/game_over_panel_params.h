#pragma once
// What the level controller hands to the game-over panel: the result, the coins earned and the
// action the panel runs once its sequence is over (it ends the game).

#include <functional>
#include <memory>

#include "game/flow/game_content_types.h"
#include "sdk/navigation/content_params.h"

namespace Game::Scripts {

class GameOverPanelParams : public KelvoNavigation::Models::PanelParams {
 public:
  GameOverPanelParams() : PanelParams(GameContentTypes::GameOverPanel) {}

  bool IsSuccess = false;
  int EarnedCoin = 0;
  std::function<void()> OnCompleted;  // may be empty

  std::shared_ptr<KelvoNavigation::Models::PanelParams> CreateShallowCopy() const override {
    return std::make_shared<GameOverPanelParams>(*this);
  }
};

}  // namespace Game::Scripts
