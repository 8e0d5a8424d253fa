#pragma once
// Makes the game UI's component types available to content files.

#include "engine/content/component_registry.h"

namespace Game::Scripts {

// GameOverPanel with AdGroup, NonAdGroup, MultiplierField; RewardedButtonBehaviour;
// CurrencyElement, MovingCoinAnimator; InGamePanel, LoadingPanel, SuccessWordsElement,
// UINotification; the league table's components and records.
void RegisterGameUiComponents(engine::ComponentRegistry& registry);

}  // namespace Game::Scripts
