#pragma once
// The names of the game's own panels for the panel manager.

namespace Game::Scripts::GameContentTypes {
inline constexpr const char* GameOverPanel = "GameOverPanel";
inline constexpr const char* InGamePanel = "InGamePanel";
inline constexpr const char* LoadingPanel = "LoadingPanel";
}  // namespace Game::Scripts::GameContentTypes
