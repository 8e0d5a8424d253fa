// Varnhold: opens the window (or runs headless), loads the scene and runs frames until asked to
// quit. Exit status: 0 on a normal quit, 2 for bad options, 3 when the content cannot be loaded,
// 4 when the video system or a requested screenshot fails.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/varnhold/demo.h"
#include "app/varnhold/options.h"
#include "engine/builtin/engine_components.h"
#include "engine/camera/camera_brain.h"
#include "engine/content/content_service.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/window.h"
#include "engine/render/gl_backend.h"
#include "engine/render/renderer.h"
#include "engine/storage/default_stores.h"
#include "sdk/support/log/kel_log.h"

namespace {

using namespace engine;
using varnhold::AppOptions;

bool HasDisplay() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "varnhold: %s\n", message.c_str());
  return status;
}

int Run(const AppOptions& opt) {
  const bool display = HasDisplay();
  const bool headless = opt.headless || !display;
  if (!display && !opt.headless) log::Message("Varnhold: no display found, running headless");
  if (opt.fast && !headless) return Fail(2, "--fast runs only headless; add --headless");

  if (opt.debugLog) KelvoLog::KelLog::IsDebugModeOn = true;
  if (opt.seed) Random::InitState(*opt.seed);
  if (!opt.dataDir.empty()) storage::DefaultStores::SetDataDirectory(opt.dataDir);
  InstallQuitSignalHandlers();

  PlatformDef pdef;
  pdef.mode = !headless ? PlatformMode::Window
                        : (opt.screenshotFile.empty() ? PlatformMode::Headless : PlatformMode::Offscreen);
  pdef.width = opt.width;
  pdef.height = opt.height;
  pdef.multiTouch = opt.multiTouch;
  pdef.vsync = opt.vsync;
  std::string error;
  std::unique_ptr<Platform> platform = Platform::Create(pdef, error);
  if (!platform && pdef.mode == PlatformMode::Window) {
    // A desktop without working video still gets the game, just without pictures.
    log::Warning("Varnhold: " + error + "; running headless");
    pdef.mode = PlatformMode::Headless;
    platform = Platform::Create(pdef, error);
  }
  if (!platform) return Fail(4, error);

  World world;  // declared after the platform: its GL objects go while the context still exists
  platform->Attach(world);
  Application& application = world.GetService<Application>();  // components ask it to quit
  world.GetService<CameraBrain>();
  world.GetService<PhysicsWorld>();

  ContentService& content = world.GetService<ContentService>();
  if (!opt.contentRoot.empty()) content.Configure({opt.contentRoot});
  RegisterEngineComponents(content.registry());
  varnhold::RegisterDemoComponents(content.registry());

  Renderer& renderer = world.GetService<Renderer>();
  RendererDef rdef = renderer.def();
  rdef.contentRoot = content.root();
  renderer.Configure(rdef);
  if (platform->hasGl()) {
    std::unique_ptr<RenderBackend> gl = CreateGlRenderBackend(&error);
    if (!gl) return Fail(4, "cannot draw with OpenGL: " + error);
    renderer.SetBackend(std::move(gl));
  }

  // The loader logs every problem with file, object and field before this line.
  if (!content.LoadSceneImmediate(opt.scene))
    return Fail(3, "cannot load scene '" + opt.scene + "' from " + content.root().string());
  if (headless)
    for (varnhold::DemoDriver* d : world.FindObjectsOfType<varnhold::DemoDriver>()) d->_autoplay = true;

  double maxSeconds = opt.maxSeconds;
  bool quitAfterShot = !opt.screenshotFile.empty() && maxSeconds < 0;
  if (headless && opt.screenshotFile.empty() && maxSeconds < 0) {
    maxSeconds = 20;  // headless autoplay: one demo drive, then a clean exit
    log::Message("Varnhold: headless autoplay for 20 s (use --max-seconds to change)");
  }
  log::Message(std::string("Varnhold: ") + (headless ? "running headless" : "window open") + ", scene " + opt.scene);

  using Clock = std::chrono::steady_clock;
  constexpr double kFrame = 1.0 / 60.0;
  bool shotPending = !opt.screenshotFile.empty();
  auto last = Clock::now();
  for (;;) {
    double dt = kFrame;
    if (!opt.fast) {
      // Without vsync to pace us, sleep to about 60 frames a second.
      if (headless || !opt.vsync) {
        auto next = last + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrame));
        std::this_thread::sleep_until(next);
      }
      auto now = Clock::now();
      dt = std::chrono::duration<double>(now - last).count();
      last = now;
    }
    world.Step(dt);
    double t = world.time().unscaledTime;
    // Captured before the swap: afterwards the back buffer holds no defined picture.
    if (shotPending && t + 1e-9 >= opt.screenshotAt) {
      shotPending = false;
      if (!renderer.WritePng(opt.screenshotFile, &error)) return Fail(4, "screenshot failed: " + error);
      log::Message("Varnhold: screenshot written to " + opt.screenshotFile);
      if (quitAfterShot) break;
    }
    platform->SwapBuffers();
    if (maxSeconds >= 0 && t + 1e-9 >= maxSeconds) break;
    if (application.quitRequested() || platform->quitRequested()) break;
  }
  world.SendApplicationQuit();
  char summary[128];
  std::snprintf(summary, sizeof summary, "Varnhold: quit after %llu frames, %.1f s",
                static_cast<unsigned long long>(world.time().frameCount), world.time().unscaledTime);
  log::Message(summary);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  AppOptions options;
  std::string message;
  switch (varnhold::ParseOptions(argc, argv, options, message)) {
    case varnhold::ParseResult::ExitOk:
      std::printf("%s\n", message.c_str());
      return 0;
    case varnhold::ParseResult::ExitError:
      return Fail(2, message + "\nrun with --help for the options");
    case varnhold::ParseResult::Run:
      break;
  }
  return Run(options);
}
