/*
 * Drives the game from start-up through an endless chain of level cycles. The start waits for the
 * backend client and, if one is set, for the hold function; each cycle then loads a level under
 * the crossfade, and the end of that level launches the next cycle. The static events and the hold
 * live in per-world storage, while the flags on the component decide whether an outcome may still
 * be written. Paying the reward has to come before the game end, which otherwise writes the
 * outcome itself with no coins.
 */
#include "game/flow/game_controller.h"

#include <memory>

#include "engine/core/log.h"
#include "engine/core/world_local.h"
#include "engine/storage/default_stores.h"
#include "engine/storage/write_batch.h"
#include "engine/ui/event_system.h"
#include "game/flow/crossfade_behaviour.h"
#include "game/flow/game_content_types.h"
#include "game/flow/in_game_controller.h"
#include "game/flow/player_data.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/gm/kel_gm_player_progress.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/support/analytics/kel_analytics_controller.h"

namespace Game::Scripts {

using Orvanta::Plugins::OrvStats::PlayerStats;

namespace {
struct ControllerEvents {
  engine::Event<> insufficientFund;
  engine::Event<bool> initialized;
  engine::Event<bool> outcomeCommitted;
  // Empty unless HoldStart was called; read once the backend client is ready, so a hold set after
  // that has no effect on the start.
  std::function<void(std::function<void()>)> holdStart;
};
ControllerEvents& Events() { return engine::WorldLocal<ControllerEvents>::Get(); }
}  // namespace

engine::EventSink<> GameController::InsufficientFundOccured() { return Events().insufficientFund.Sink(); }
engine::EventSink<bool> GameController::Initialized() { return Events().initialized.Sink(); }
engine::EventSink<bool> GameController::LevelOutcomeCommitted() { return Events().outcomeCommitted.Sink(); }

void GameController::HoldStart(std::function<void(std::function<void()>)> hold) { Events().holdStart = std::move(hold); }

void GameController::SetIsInitialized(bool value) {
  if (_isInitialized == value) return;
  // Stored before the raise because the handlers added by DoAfterInitialized read IsInitialized()
  // rather than the event's argument.
  _isInitialized = value;
  Events().initialized.Raise(value);
}

void GameController::OnAwake() {
  PlayerStats::Initialize(PlayerData::Stats());
  world().GetService<engine::EventSystem>().SetMultiTouchEnabled(false);
  if (auto* panels = KelvoNavigation::Nav::Panel()) {
    panels->Open(GameContentTypes::LoadingPanel);
  } else {
    engine::log::Error("GameController: the scene has no panel manager for the loading panel");
  }
  // The callbacks below can run after this component is gone, so they hold a handle and check it
  // instead of keeping `this`.
  engine::Handle<GameController> self(this);
  KelvoGM::KelGmControllerBase::DoAfterInitialized([self] {
    auto start = [self] {
      if (GameController* me = self.get()) me->InitializeGame();
    };
    if (Events().holdStart) {
      Events().holdStart(start);
    } else {
      start();
    }
  });
}

void GameController::InitializeGame() {
  // Raised ahead of the first cycle, so actions waiting for initialisation run before any level is
  // loaded.
  SetIsInitialized(true);
  LoadMiniGame();
}

void GameController::DoAfterInitialized(std::function<void()> action) {
  if (IsInitialized()) {
    if (action) action();
    return;
  }
  // Shared because the token is known only after Add returns, while the handler that needs it is
  // built before.
  auto token = std::make_shared<engine::EventToken>(0);
  auto run = std::make_shared<std::function<void()>>(std::move(action));
  engine::Handle<GameController> self(this);
  *token = Events().initialized.Add(this, [self, token, run](bool) {
    GameController* me = self.get();
    // A raise with the flag still false leaves the action waiting for a later one.
    if (!me || !me->IsInitialized()) return;
    Events().initialized.Remove(*token);
    if (*run) (*run)();
  });
}

void GameController::RunCycle(std::function<void()> underCover) {
  CrossfadeBehaviour* fade = CrossfadeBehaviour::Instance();
  // Runs once the screen is covered: `underCover` clears the old level first, then the next one is
  // initialised, and its callback starts the uncovering.
  auto load = [underCover = std::move(underCover)] {
    if (underCover) underCover();
    InGameController* level = InGameController::Instance();
    if (!level) return;
    level->Initialize([] {
      if (CrossfadeBehaviour* f = CrossfadeBehaviour::Instance()) f->EndTransition(nullptr);
    });
  };
  // Connected before `load` can run, since without a crossfade it runs inside this very call.
  _startedLink = InGameController::GameStarted().Connect(this, &GameController::OnGameStarted);
  _endedLink = InGameController::GameEnded().Connect(this, &GameController::OnGameEnded);
  if (fade) {
    fade->BeginTransition(load);
  } else {
    engine::log::Error("GameController: the scene has no crossfade; loading the level uncovered");
    load();
  }
}

void GameController::OnGameStarted() {
  // Each cycle connects afresh in RunCycle, so the link is dropped after one use.
  _startedLink.Release();
  _levelInPlay = true;
  _outcomeCommitted = false;
  if (KelvoGM::KelGmPlayerProgress* progress = KelvoGM::KelGm::PlayerProgress()) {
    // The step is named after the client's counter: one left apart by an older version's kill
    // between its write and the player level's is set back before it names this level.
    progress->RealignLevel(PlayerData::Instance().PlayerLevel());
    progress->StartProgress();
  }
}

// Winning with 150 coins puts the coins, the next level and a step of status 1 in one batch and
// returns true; a second call with 50 for the same level adds just those 50 and returns false.
bool GameController::CommitLevelOutcome(bool success, std::int64_t coins) {
  GameController* self = Instance();
  PlayerData& data = PlayerData::Instance();
  if (!self || !self->_levelInPlay || self->_outcomeCommitted) {
    data.AddCurrency(coins);
    return false;
  }
  // Set before the event is raised, so a handler that calls back in is paid coins only.
  self->_outcomeCommitted = true;
  engine::storage::WriteBatch batch;
  data.AddLevelOutcome(success, coins, batch);
  if (KelvoGM::KelGmPlayerProgress* progress = KelvoGM::KelGm::PlayerProgress()) {
    progress->StopProgress(success ? 1 : 0, batch);
  }
  engine::storage::DefaultStores::Current()->Commit(batch);
  Events().outcomeCommitted.Raise(success);
  return true;
}

void GameController::OnGameEnded(bool success) {
  _endedLink.Release();
  // A game end whose panel paid nothing still ends its level once.
  if (_levelInPlay && !_outcomeCommitted) CommitLevelOutcome(success, 0);
  // Cleared after the fallback commit, which needs the level still in play.
  _levelInPlay = false;
  PlayerData& data = PlayerData::Instance();
  // The stored flag limits the report to the first level ended, won or lost.
  if (!data.FirstLevelCompleted()) {
    KelvoAnalytics::KelAnalyticsController::ReportFirstLevelCompleted();
    data.SetFirstLevelCompleted(true);
  }
  // The finished level and its panel go once the fade has covered them: taken away first, they
  // left a frame of empty scene that the fade then darkened.
  RunCycle([] {
    if (InGameController* level = InGameController::Instance()) level->Dispose();
    if (auto* panels = KelvoNavigation::Nav::Panel()) panels->Close();
  });
}

void GameController::InsufficientFunds() { Events().insufficientFund.Raise(); }

void GameController::OnApplicationPause(bool pauseStatus) {
  // Resuming (false) saves nothing.
  if (pauseStatus) PlayerStats::SaveDirtyStats();
}

void GameController::OnApplicationQuit() { PlayerStats::SaveDirtyStats(); }

}  // namespace Game::Scripts
