/*
 * Turns the player's level number into a running level and carries that run through to its result.
 * Initialize instantiates a template and gives the level a callback that opens the in-game panel,
 * connects to the level's completion and announces the start. Completion returns through
 * OnLevelCompleted and EndGame to a delayed routine, which draws the coins and opens the game-over
 * panel. That panel's completion action raises gameEnded.
 */
#include "game/flow/in_game_controller.h"

#include <cmath>
#include <memory>

#include "engine/content/content_service.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/world_local.h"
#include "game/flow/game_content_types.h"
#include "game/flow/game_over_panel_params.h"
#include "game/flow/player_data.h"
#include "game/ui/tutorial_controller.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace Game::Scripts {

namespace {
struct InGameEvents {
  engine::Event<> gameStarted;
  engine::Event<bool> gameEnded;
  engine::Event<> noLevelToPlay;
};
InGameEvents& Events() { return engine::WorldLocal<InGameEvents>::Get(); }
}  // namespace

engine::EventSink<> InGameController::GameStarted() { return Events().gameStarted.Sink(); }
engine::EventSink<bool> InGameController::GameEnded() { return Events().gameEnded.Sink(); }
engine::EventSink<> InGameController::NoLevelToPlay() { return Events().noLevelToPlay.Sink(); }

std::string InGameController::GetLevelToLoad(int playerLevel) const {
  if (_levelList.empty()) return {};
  // Player levels start at 1; a stored level below that (a damaged save) still lands in the list.
  long long count = static_cast<long long>(_levelList.size());
  // With 3 names, level 4 gives 3 % 3 = 0, the first name again. Level 0 gives -1 % 3 = -1, since
  // C++ keeps the sign, and adding count turns that into 2, the last name. An empty list has to
  // leave above, because count would be 0 here.
  long long index = ((static_cast<long long>(playerLevel) - 1) % count + count) % count;
  return std::string(LevelPathPrefix) + _levelList[static_cast<std::size_t>(index)];
}

LevelBehaviour* InGameController::InstantiateLevel(int playerLevel) {
  if (_levelList.empty()) {
    engine::log::Error("InGameController: the level list is empty, there is no level to load");
    return nullptr;
  }
  auto& content = world().GetService<engine::ContentService>();
  for (std::size_t attempt = 0; attempt < _levelList.size(); ++attempt) {
    // Starts at the player's own level and wraps, so a list position is tried at most once: with 3
    // names and level 2 the indices run 1, 2, 0.
    std::string path = GetLevelToLoad(playerLevel + static_cast<int>(attempt));
    engine::ContentResult<engine::GameObject*> built = content.TryInstantiate(path);
    if (!built.value) {
      engine::log::Error("InGameController: level template " + path + " could not be loaded; trying the next one");
      for (const auto& e : built.errors) engine::log::Error(e);
      continue;
    }
    auto* level = built.value->GetComponent<LevelBehaviour>();
    if (level && level->HasVehicleToPlay()) return level;
    if (level)
      engine::log::Error("InGameController: level template " + path + ": _activeVehicleIndex " +
                         std::to_string(level->_activeVehicleIndex) + " is outside its " +
                         std::to_string(level->_vehicleList.size()) + " vehicle pairs; trying the next one");
    else
      engine::log::Error("InGameController: level template " + path + " has no LevelBehaviour on its root");
    // The rejected object was already built into the world and would stay there beside the next
    // candidate.
    world().Destroy(built.value);
  }
  engine::log::Error("InGameController: no template of the level list can be played");
  return nullptr;
}

void InGameController::Initialize(std::function<void()> callback) {
  LevelBehaviour* level = InstantiateLevel(PlayerData::Instance().PlayerLevel());
  // Stored before the null check, so a failed load also clears the handle to an earlier level.
  _currentLevel = engine::Handle<LevelBehaviour>(level);
  if (!level) {
    // Nothing to play: uncover anyway so the game shows its error state instead of a black screen,
    // and say so, so that the application can end a run that would otherwise wait for ever.
    if (callback) callback();
    Events().noLevelToPlay.Raise();
    return;
  }
  engine::Handle<InGameController> self(this);
  // The level runs this in the middle of its own Initialize, before it switches the vehicle on, so
  // gameStarted goes out ahead of VehicleSelected. If the controller is gone by then, callback
  // does not run either.
  level->Initialize([self, callback] {
    InGameController* me = self.get();
    if (!me) return;
    if (auto* panels = KelvoNavigation::Nav::Panel()) panels->ChangePanel(GameContentTypes::InGamePanel);
    me->StartGame();
    if (callback) callback();
  });
}

void InGameController::StartGame() {
  // Connecting first means a completion raised while the listeners of gameStarted run still
  // reaches this controller.
  RegisterEvents();
  Events().gameStarted.Raise();
}

void InGameController::RegisterEvents() {
  _completedLink = LevelBehaviour::Completed().Connect(this, &InGameController::OnLevelCompleted);
}

void InGameController::UnRegisterEvents() { _completedLink.Release(); }

void InGameController::OnLevelCompleted(bool isSuccess) {
  EndGame(isSuccess);
  // A tutorial still showing (the brake hint of a level never braked in) would otherwise keep the
  // next level's tap tutorial from playing, and that truck would wait for ever.
  if (auto* tutorials = world().FindObjectOfType<UI::Tutorials::TutorialController>()) tutorials->StopActiveTutorial();
}

void InGameController::EndGame(bool success) {
  // Dropping the connection first keeps a second Completed from starting another routine, which
  // would draw coins and open the panel again.
  UnRegisterEvents();
  KelvoCoroutine::CoroutineController::StartCoroutine(EndGameRoutine(success), false);
}

engine::Routine InGameController::EndGameRoutine(bool success) {
  co_yield engine::WaitForSeconds{GameOverDelaySeconds};
  engine::log::Message("GameoverPanel");
  int earned = static_cast<int>(std::lround(engine::Random::Range(MinEarnedCoin, MaxEarnedCoinExclusive)));
  auto params = std::make_shared<GameOverPanelParams>();
  params->IsSuccess = success;
  params->EarnedCoin = earned;
  // Captures success alone, so the action does not depend on the controller still existing when
  // the panel runs it.
  params->OnCompleted = [success] { Events().gameEnded.Raise(success); };
  if (auto* panels = KelvoNavigation::Nav::Panel()) panels->ChangePanel(params);
}

void InGameController::Dispose() {
  LevelBehaviour* level = _currentLevel.get();
  if (!level) return;
  level->Dispose();
  world().Destroy(&level->gameObject());
  _currentLevel = {};
}

}  // namespace Game::Scripts
