// Varnhold: opens the window (or runs headless), loads the scene and runs frames until asked to
// quit. Exit status: 0 on a normal quit, 2 for bad options, 3 when the content cannot be loaded
// or no level can be played, 4 when the video system or a requested screenshot fails, 5 when a
// replay differs from its recording.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/varnhold/demo.h"
#include "app/varnhold/options.h"
#include "app/varnhold/autoplay.h"
#include "app/varnhold/game_components.h"
#include "app/varnhold/run_tape.h"
#include "app/varnhold/sound.h"
#include "app/varnhold/x11_guard.h"
#include "sdk/ads/kel_ads.h"
#include "engine/camera/camera_brain.h"
#include "engine/content/content_service.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/frame_loop.h"
#include "engine/platform/window.h"
#include "engine/render/display_settings.h"
#include "engine/render/gl_backend.h"
#include "engine/render/renderer.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/default_stores.h"
#include "engine/storage/obscured_store.h"
#include "engine/ui/event_system.h"
#include "engine/ui/screen.h"
#include "game/flow/in_game_controller.h"
#include "game/flow/player_data.h"
#include "game/ui/tools/debug_options.h"
#include "game/ui/tools/debug_options_panel.h"
#include "sdk/gm/gm_connection_settings.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/support/analytics/vendor_sdks.h"
#include "sdk/support/log/kel_log.h"

namespace {

using namespace engine;
using varnhold::AppOptions;
using Clock = std::chrono::steady_clock;

constexpr double kFastFrame = 1.0 / 60.0;       // simulated frame length of --fast runs
constexpr double kHeadlessAutoplaySeconds = 20;  // a headless run without limits: one demo drive
constexpr double kReportEvery = 5;               // seconds of game time between progress lines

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

std::string Format(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Peak resident memory of the process so far, in megabytes.
double PeakMemoryMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A seed for runs that name none: the wall clock's nanoseconds, folded to 32 bits.
std::uint32_t ClockSeed() {
  auto ns = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  return static_cast<std::uint32_t>(ns ^ (ns >> 32));
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Frame times between two summaries, for --debug-log.
struct FrameStats {
  int frames = 0;
  double work = 0, worst = 0;
  void Add(double seconds) {
    ++frames;
    work += seconds;
    worst = std::max(worst, seconds);
  }
};

// One line of what the run is doing: a headless run has no other sign of life.
std::string Progress(World& world) {
  std::string line = Format("Varnhold: %.1f s, %llu frames", world.time().unscaledTime,
                            static_cast<unsigned long long>(world.time().frameCount));
  if (auto* driver = world.FindObjectOfType<varnhold::DemoDriver>()) {
    line += Format(", lap %d", driver->laps() + 1);
    if (driver->_follower) line += Format(", %.0f%% down the road", driver->_follower->relativePosition() * 100.0);
  }
  if (auto* level = world.FindObjectOfType<Game::Scripts::InGameController>()) {
    if (auto* current = level->CurrentLevel())
      line += Format(", player level %d, %s, %d coins", Game::Scripts::PlayerData::Instance().PlayerLevel(),
                     current->gameObject().name().c_str(), Game::Scripts::PlayerData::Instance().CurrencyAmount());
  }
  return line;
}

// Hands the backend address, game id and key to the client's controller. Without them the game
// still plays; the client then says why it cannot start.
void ConfigureBackendClient(const AppOptions& opt, const std::filesystem::path& contentRoot) {
  KelvoGM::GmConnectionSettingsDef def;
  def.file = !opt.gmConfig.empty() ? std::filesystem::path(opt.gmConfig) : contentRoot.parent_path() / "config" / "gm.json";
  // The default file is optional: the environment alone may configure the client. A named one is not.
  def.fileMayBeAbsent = opt.gmConfig.empty();
  def.dataDirectory = storage::DataDirectory::Resolve({.explicitDir = opt.dataDir});
  KelvoGM::GmConnectionSettings settings;
  std::string error;
  if (!KelvoGM::LoadGmConnectionSettings(def, settings, error)) {
    log::Warning("Varnhold: backend client not configured: " + error);
    return;
  }
  KelvoGM::KelGmControllerBase::UseConnectionSettings(settings);
}

// Says at the start that the saves folder does not take writes, and at the quit how many values it
// did not take: a read-only folder or a full disk plays on with them in memory only.
void ReportUnsavedValues(bool atQuit) {
  std::shared_ptr<storage::Database> saves = storage::DefaultStores::Current();
  if (saves->File().empty() || saves->Flush()) return;
  const std::string held = std::to_string(saves->heldCount());
  if (atQuit) {
    log::Error("Varnhold: " + held + " values could not be saved to " + saves->File().string() + " and are lost");
  } else {
    log::Warning("Varnhold: the saves in " + saves->File().string() +
                 (saves->IsReadOnly() ? " are read-only: playing on from them" : " cannot be written") +
                 ", changes are kept in memory until they can be saved (" + held + " values not saved so far)");
  }
}

// Makes `level` the saved player level before the game reads it (--level).
void StartOnLevel(int level) {
  std::shared_ptr<storage::Database> saves = storage::DefaultStores::Current();
  storage::ObscuredStore(saves).SetInt(Game::Scripts::StatKeys::PlayerLevel, level);
  saves->Flush();
}

int Run(AppOptions opt) {
  // First of all, so that a quit request during start-up and loading is heard.
  InstallQuitSignalHandlers();
  std::string error;
  varnhold::RunTape tape;
  if (!opt.replayFile.empty())
    if (int status = tape.PrepareReplay(opt, error)) return Fail(status, error);
  const bool display = HasDisplay();
  const bool headless = opt.headless || !display;
  if (!display && !opt.headless) log::Message("Varnhold: no display found, running headless");
  if (opt.fast && !headless) return Fail(2, "--fast runs only headless; add --headless");

  if (opt.debugLog) KelvoLog::KelLog::IsDebugModeOn = true;
  // Without --seed every run would draw the same numbers: the clock picks one, and the run says which
  // so that it can be played again.
  const std::uint32_t seed = opt.seed ? *opt.seed : ClockSeed();
  Random::InitState(seed);
  if (!opt.dataDir.empty()) storage::DefaultStores::SetDataDirectory(opt.dataDir);
  KelvoAnalytics::Vendors::VendorCallLog::SetDirectory(storage::DataDirectory::Ensure({.explicitDir = opt.dataDir}));
  const bool wantShot = !opt.screenshotFile.empty();

  PlatformDef pdef;
  pdef.mode = !headless ? PlatformMode::Window : (wantShot ? PlatformMode::Offscreen : PlatformMode::Headless);
  pdef.width = opt.width;
  pdef.height = opt.height;
  pdef.multiTouch = opt.multiTouch;
  pdef.vSyncCount = opt.vsync;
  std::unique_ptr<Platform> platform = Platform::Create(pdef, error);
  if (!platform && pdef.mode == PlatformMode::Window) {
    // A desktop without working video still gets the game, just without a window; a screenshot
    // still needs pictures, so that run draws off screen.
    log::Warning("Varnhold: " + error + "; running headless");
    pdef.mode = wantShot ? PlatformMode::Offscreen : PlatformMode::Headless;
    platform = Platform::Create(pdef, error);
  }
  if (!platform) return Fail(4, error);
  if (wantShot && !platform->hasGl()) return Fail(4, "cannot take the screenshot: no OpenGL context");

  World world;  // declared after the platform: its GL objects go while the context still exists
  DisplaySettings& displaySettings = world.GetService<DisplaySettings>();
  displaySettings.SetTargetFrameRate(opt.targetFrameRate);
  displaySettings.SetVSyncCount(opt.vsync);
  platform->Attach(world);
  Application& application = world.GetService<Application>();  // components ask it to quit
  world.GetService<CameraBrain>();
  world.GetService<PhysicsWorld>();
  varnhold::StartSound(world, opt, !headless);
  if (!headless) varnhold::ListenForSoundKeys(world);

  ContentService& content = world.GetService<ContentService>();
  if (!opt.contentRoot.empty()) content.Configure({opt.contentRoot});
  content.SetStopCheck([&application] { return QuitSignalReceived() || application.quitRequested(); });
  varnhold::RegisterGameComponents(content.registry());
  const char* pilotMode = std::getenv("VARNHOLD_PILOT");
  const bool reckless = tape.replaying() ? tape.recordedReckless() : pilotMode && std::string(pilotMode) == "reckless";
  const bool autoplaying = tape.replaying() ? tape.recordedAutoplay() : headless || opt.autoplay;
  const double pilotWait = tape.replaying() ? tape.recordedPilotWait() : opt.pilotWait;
  // A replay shows videos when its recording could.
  const bool ads = tape.replaying() ? tape.recordedAds() : opt.ads;
  // Before the recording reads the starting saves: a replay starts from the level it names.
  if (opt.startLevel > 0 && !tape.replaying()) StartOnLevel(opt.startLevel);
  if (int status = tape.Begin(opt, {.window = !headless, .autoplay = autoplaying, .reckless = reckless,
                                    .pilotWait = pilotWait, .seed = seed, .ads = ads},
                              content.root(), *platform, world, error))
    return Fail(status, error);
  // A replay plays offline: what a backend answers now is not what the recorded run was told.
  if (!tape.replaying()) ConfigureBackendClient(opt, content.root());
  varnhold::StartGameControllers();
  KelvoAds::KelAds::SetEnabled(ads);
  // The debug options panel (F3) over a window; headless and offscreen runs have none.
  struct PanelGuard {
    Platform* platform = nullptr;
    ~PanelGuard() {
      if (platform) CpiTemplate::Game::Scripts::DebugOptionsPanel::Detach(*platform);
    }
  } panelGuard;
  // --debug-panel opens it from the start, also off screen, where the screenshot shows it.
  if ((!headless || opt.debugPanel) && CpiTemplate::Game::Scripts::DebugOptionsPanel::Attach(*platform))
    panelGuard.platform = platform.get();
  if (opt.debugPanel) {
    if (panelGuard.platform)
      CpiTemplate::Game::Scripts::DebugOptionsPanel::SetVisible(true);
    else
      log::Warning("Varnhold: the debug options panel needs a GL window; it stays closed");
  }

  Renderer& renderer = world.GetService<Renderer>();
  RendererDef rdef = renderer.def();
  rdef.contentRoot = content.root();
  renderer.Configure(rdef);
  if (platform->hasGl()) {
    std::unique_ptr<RenderBackend> gl = CreateGlRenderBackend(&error);
    if (!gl) return Fail(4, "cannot draw with OpenGL: " + error);
    renderer.SetBackend(std::move(gl));
  }

  // A level list of which nothing can be played (each reason logged as it was met) would leave the
  // run waiting for ever: it ends like content that cannot be loaded.
  bool noLevelToPlay = false;
  engine::ScopedConnection noLevelLink =
      Game::Scripts::InGameController::NoLevelToPlay().Connect([&noLevelToPlay] { noLevelToPlay = true; });

  // The loader logs every problem with file, object and field before this line.
  auto loadStart = Clock::now();
  if (!content.LoadSceneImmediate(opt.scene)) {
    if (QuitSignalReceived() || application.quitRequested()) {
      log::Message("Varnhold: quit while loading " + opt.scene);
      world.SendApplicationQuit();
      // Not a single frame was drawn: the picture that was asked for cannot exist.
      if (wantShot) return Fail(4, "quit before the first frame; no screenshot written to " + opt.screenshotFile);
      return 0;
    }
    return Fail(3, "cannot load scene '" + opt.scene + "' from " + content.root().string());
  }
  if (opt.debugLog)
    log::Message(Format("Varnhold: loaded %s: %zu objects in %.1f ms", opt.scene.c_str(), world.objectCount(),
                        Seconds(Clock::now() - loadStart) * 1000.0));
  if (headless)
    for (varnhold::DemoDriver* d : world.FindObjectsOfType<varnhold::DemoDriver>()) d->_autoplay = true;

  // A headless run plays itself (so does --autoplay): it taps to start each level, brakes before
  // sharp curves (VARNHOLD_PILOT=reckless never brakes), claims the reward and plays on.
  // A player's run (and its replay) writes the level lines too.
  std::optional<varnhold::Autoplay> autoplay;
  {
    varnhold::AutoplayDef autoplayDef;
    autoplayDef.pilot.reckless = reckless;
    autoplayDef.pilot.startWaitSeconds = static_cast<float>(pilotWait);
    autoplayDef.levels = opt.levels;
    autoplayDef.drive = autoplaying;
    autoplayDef.seed = seed;
    autoplay.emplace(autoplayDef);
  }

  double maxSeconds = opt.maxSeconds;
  const bool quitAfterShot = wantShot && maxSeconds < 0;
  if (headless && !wantShot && maxSeconds < 0 && opt.levels == 0 && !tape.replaying()) {
    maxSeconds = kHeadlessAutoplaySeconds;
    log::Message(Format("Varnhold: headless autoplay for %g s (use --max-seconds to change)", maxSeconds));
  }
  log::Message(std::string("Varnhold: ") + (headless ? "running headless" : "window open") + ", scene " + opt.scene +
               Format(", seed %u", seed) + ", saves in " + storage::DataDirectory::Resolve({opt.dataDir}).string());
  ReportUnsavedValues(false);

  // The end of every run: the recording's last line, the quit callbacks (which save), and a word.
  auto quit = [&] {
    tape.Finish(world);
    world.SendApplicationQuit();
    ReportUnsavedValues(true);
    log::Message(Format("Varnhold: quit after %llu frames, %.1f s, peak memory %.0f MB",
                        static_cast<unsigned long long>(world.time().frameCount), world.time().unscaledTime,
                        PeakMemoryMb()));
  };
  // A window another client destroys, or whose connection it kills, quits from inside Xlib.
  if (pdef.mode == PlatformMode::Window) varnhold::GuardX11Window(platform->window(), quit);
  FrameLoop loop(world, FrameClock::Steady(), opt.fast ? kFastFrame : 0);
  tape.Attach(loop, opt.fast);
  FrameStats stats;
  bool shotPending = wantShot;
  double nextReport = kReportEvery;
  int status = 0;
  auto takeShot = [&]() {
    shotPending = false;
    // The panel draws over the finished frame; a picture of it needs it drawn first.
    if (opt.debugPanel) platform->DrawOverlay();
    if (!renderer.WritePng(opt.screenshotFile, &error)) {
      status = Fail(4, "screenshot failed: " + error);
      return false;
    }
    log::Message(Format("Varnhold: screenshot of frame %llu (%.2f s) written to %s",
                        static_cast<unsigned long long>(world.time().frameCount), world.time().unscaledTime,
                        opt.screenshotFile.c_str()));
    return true;
  };
  // A --fast run that only wants a picture draws just the frames just before it: the ones before
  // change nothing the game reads, and drawing them is most of such a run's time.
  constexpr double kDrawBeforeShot = 0.25;  // seconds of frames drawn before the picture
  const bool skipDrawing = wantShot && opt.fast;
  for (;;) {
    if (skipDrawing) renderer.SetDrawing(!shotPending || world.time().unscaledTime + kFastFrame + kDrawBeforeShot >= opt.screenshotAt);
    loop.StepWorld();
    if (noLevelToPlay) {
      status = Fail(3, "no level of the level list of " + opt.scene + " can be played (the errors above say why)");
      break;
    }
    if (autoplay) autoplay->Play(world);
    const double t = world.time().unscaledTime;
    const bool lastFrame =
        (maxSeconds >= 0 && t + 1e-9 >= maxSeconds) || application.quitRequested() || platform->quitRequested();
    if (std::optional<int> end = tape.AfterFrame(world, lastFrame)) {
      status = *end;
      break;
    }
    // Captured before the swap: afterwards the back buffer holds no defined picture.
    if (shotPending && t + 1e-9 >= opt.screenshotAt) {
      if (!takeShot()) break;
      if (quitAfterShot) break;
    } else if (shotPending && lastFrame) {
      // Asked to quit before the time of the picture: it is taken now rather than never.
      log::Message(Format("Varnhold: the run ends at %.2f s, before the screenshot time (%g s): taking it now", t,
                          opt.screenshotAt));
      if (skipDrawing) {  // this frame was not drawn
        renderer.SetDrawing(true);
        renderer.Render();
      }
      if (!takeShot()) break;
    }
    platform->SwapBuffers();
    stats.Add(loop.SecondsInFrame());
    if (headless && t + 1e-9 >= nextReport) {
      log::Message(Progress(world));
      nextReport += kReportEvery;
    }
    if (opt.debugLog && stats.frames >= 300) {
      const FrameData& drawn = renderer.lastFrame();
      log::Message(Format("Varnhold: %d frames, %.2f ms average work, %.2f ms worst, vsync %s, %zu objects, "
                          "%d draws, %zu vertices, peak memory %.0f MB",
                          stats.frames, stats.work / stats.frames * 1000.0, stats.worst * 1000.0,
                          loop.vsyncInEffect() ? "in effect" : "not in effect", world.objectCount(),
                          drawn.plan.draws, drawn.worldVertices.size() + drawn.uiVertices.size(), PeakMemoryMb()));
      stats = {};
    }
    if (lastFrame) break;
    loop.WaitForNextFrame(platform->refreshRate(), platform->swapIntervalSet());
  }
  quit();
  varnhold::ReleaseX11Guard();
  return status;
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
