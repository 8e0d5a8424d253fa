#pragma once
// The running application as components see it. Quit asks the executable to end: the current
// frame runs to its end, then the loop stops, sends the application-quit callbacks once and exits
// normally. Closing the window and SIGINT / SIGTERM arrive here too, so one flag tells every way out.
// Under tests nothing ends by itself: read quitRequested().

#include "engine/core/world.h"

namespace engine {

class Application : public WorldService {
 public:
  explicit Application(World&) {}
  // Asks the application to quit after this frame; later calls change nothing.
  void Quit() { quitRequested_ = true; }
  // True once Quit was called (by a component, the window or a signal).
  bool quitRequested() const { return quitRequested_; }

 private:
  bool quitRequested_ = false;
};

// Application::Quit of World::Current(); nothing without a world.
inline void QuitApplication() {
  if (World* w = World::Current()) w->GetService<Application>().Quit();
}

}  // namespace engine
