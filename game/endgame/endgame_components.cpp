/*
 * Binds each end-game type to the string name under which content refers to it. The strings are
 * separate from the C++ names, so renaming a class here leaves content alone, while changing a
 * string breaks content that uses it.
 */
#include "game/endgame/endgame_components.h"

#include "game/endgame/brick_end_game_controller.h"
#include "game/endgame/brick_spawner_helper.h"
#include "game/endgame/cargo_box_end_game.h"
#include "game/endgame/end_game_sounds.h"

namespace Game::Scripts::EndGame {

void RegisterEndGameComponents(engine::ComponentRegistry& r) {
  // EndGameMultiplierBehaviour, registered below, has a field of this enum type.
  r.Enum<CargoBoxEndGameType>("CargoBoxEndGameType",
                              {{"Houses", CargoBoxEndGameType::Houses}, {"Stairs", CargoBoxEndGameType::Stairs}});
  r.Register<BrickEndGameController>("BrickEndGameController");
  r.Register<EndGameSounds>("EndGameSounds");
  r.Register<BrickEndGameTrigger>("BrickEndGameTrigger");
  r.Register<BrickSpawnerHelper>("BrickSpawnerHelper");
  r.Register<EndGameMultiplierBehaviour>("EndGameMultiplierBehaviour");
  r.Register<CargoBoxEndGameController>("CargoBoxEndGameController");
  r.Register<CargoBoxStairsEndGameController>("CargoBoxStairsEndGameController");
}

}  // namespace Game::Scripts::EndGame
