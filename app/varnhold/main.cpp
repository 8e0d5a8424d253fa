// Varnhold: boots the world and runs frames until asked to quit.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace {
volatile std::sig_atomic_t g_quit = 0;
void OnSignal(int) { g_quit = 1; }
}  // namespace

int main(int argc, char** argv) {
  double maxSeconds = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--max-seconds") == 0 && i + 1 < argc) {
      maxSeconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: varnhold [--max-seconds S]\n");
      return 0;
    }
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  auto unset = [](const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr || *v == '\0';
  };
  const bool headless = unset("DISPLAY") && unset("WAYLAND_DISPLAY");
  if (headless && maxSeconds < 0) maxSeconds = 3;
  engine::World world;
  world.CreateObject("Boot");
  engine::log::Message(headless ? "Varnhold: no display, running headless" : "Varnhold: running");
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  while (!g_quit && (maxSeconds < 0 || world.time().unscaledTime < maxSeconds)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    auto now = Clock::now();
    world.Step(std::chrono::duration<double>(now - last).count());
    last = now;
  }
  world.SendApplicationQuit();
  engine::log::Message("Varnhold: " + std::to_string(world.time().frameCount) + " frames");
  return 0;
}
