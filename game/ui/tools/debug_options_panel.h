#pragma once
// The in-game debug options panel: a Dear ImGui window over the game, shown and hidden with F3,
// listing every registered option container's members by category (in first-seen order), then
// by sort priority (members without one after, in their own order), as read-only texts,
// editable integers and buttons.

#include <string>
#include <vector>

#include "game/ui/tools/debug_options.h"

namespace engine {
class Platform;
}

namespace CpiTemplate::Game::Scripts {

class DebugOptionsPanel {
 public:
  struct Section {
    std::string category;
    std::vector<DebugOption> options;
  };

  // Adds a container to the panel (once per container).
  static void AddOptionContainer(DebugOptions* container);
  static const std::vector<DebugOptions*>& Containers();
  // The sections of a container as the panel lists them.
  static std::vector<Section> Layout(DebugOptions& container);

  // Installs the panel as the platform's debug overlay (needs a GL window); false when ImGui could
  // not start there. Detach removes it and shuts ImGui down.
  static bool Attach(engine::Platform& platform);
  static void Detach(engine::Platform& platform);
  static bool Visible();
  static void SetVisible(bool visible);
};

}  // namespace CpiTemplate::Game::Scripts
