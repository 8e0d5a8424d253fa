/*
 * Each Open passes the parameters to the base view and then reports the panel open without waiting
 * for an animation. The game-over panel goes on to show and credit the result and schedules the
 * callback that ends the game.
 */
#include "game/flow/stand_in_panels.h"

#include <string>

#include "engine/core/log.h"
#include "engine/tween/tweens.h"
#include "game/flow/game_over_panel_params.h"
#include "game/flow/player_data.h"

namespace Game::Scripts {

void LoadingPanel::Open(std::shared_ptr<KelvoNavigation::Models::PanelParams> p) {
  PanelView::Open(std::move(p));
  OnOpened();
}

void InGamePanel::Open(std::shared_ptr<KelvoNavigation::Models::PanelParams> p) {
  PanelView::Open(std::move(p));
  OnOpened();
}

void GameOverPanel::Open(std::shared_ptr<KelvoNavigation::Models::PanelParams> p) {
  // Must come before the move, which empties p. The result is null for missing parameters or
  // another type.
  auto params = std::dynamic_pointer_cast<GameOverPanelParams>(p);
  PanelView::Open(std::move(p));
  OnOpened();
  if (!params) {
    engine::log::Error("GameOverPanel: opened without GameOverPanelParams; nothing to credit or complete");
    return;
  }
  if (engine::Text* t = _resultText.get()) t->text = params->IsSuccess ? "LEVEL COMPLETED" : "LEVEL FAILED";
  if (engine::Text* t = _coinText.get()) t->text = "+" + std::to_string(params->EarnedCoin) + " coins";
  PlayerData::Instance().AddCurrency(params->EarnedCoin);
  // The lambda holds its own share of the record, keeping the callback alive while the call is
  // pending.
  _done = engine::Tweens(*this).DelayedCall(
      _standInSeconds,
      [params] {
        if (params->OnCompleted) params->OnCompleted();
      },
      true);
}

void GameOverPanel::Close() {
  // Closing early drops the pending OnCompleted; coins already credited stay.
  _done.Kill(false);
  PanelView::Close();
}

}  // namespace Game::Scripts
