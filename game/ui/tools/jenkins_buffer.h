#pragma once
// Build information fixed when the build is made, shown by the debug options.

namespace CpiTemplate::Game::Scripts {

struct JenkinsBuffer {
  static constexpr const char* ItemName = "Varnhold-Android";
  static constexpr const char* BuildNumber = "83";
  static constexpr const char* BuildParameters =
      "Is Debug Mode: false,Is Log Mode: false,Is Local Mode: false,Is App Bundle: True";
};

}  // namespace CpiTemplate::Game::Scripts
