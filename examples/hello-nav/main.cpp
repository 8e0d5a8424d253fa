// hello-nav: the smallest game on the Varnhold library. A window shows one panel; once the backend
// client's handshake is done, a popup says which player the backend made of this install.
//   hello-nav [--seconds S] [--until-shown]
// The backend comes from VARNHOLD_GM_URL, VARNHOLD_GM_GAME_ID and VARNHOLD_GM_SECRET_KEY; without
// them the client stays offline and the popup never comes. Without a display the frames are drawn
// off screen. --until-shown quits once the popup is open; exit status 0 when the panel and the
// popup were shown, 1 otherwise.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/builtin/engine_components.h"
#include "engine/content/content_service.h"
#include "engine/core/world.h"
#include "engine/platform/frame_loop.h"
#include "engine/platform/window.h"
#include "engine/render/gl_backend.h"
#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"
#include "sdk/gm/gm_connection_settings.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/navigation_components.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/navigation/popup_manager.h"

namespace {

// A panel that is ready as soon as it shows (a real one would wait for its animations).
class HelloPanel : public KelvoNavigation::Models::PanelView {
 protected:
  void Open(std::shared_ptr<KelvoNavigation::Models::PanelParams> p) override {
    PanelView::Open(std::move(p));
    OnOpened();
  }
};

// Says which player the backend made of this install.
class HelloPopup : public KelvoNavigation::Models::PopupView {
 public:
  engine::Handle<engine::Text> Player;

 protected:
  void Open(std::shared_ptr<KelvoNavigation::Models::PopupParams> p) override {
    if (Player) Player->text = "Backend player " + std::to_string(KelvoGM::KelGm::PlayerId());
    PopupView::Open(std::move(p));
  }
};

bool HasDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;  // 0: until the window is closed
  bool untilShown = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--until-shown")) untilShown = true;
    else return std::fprintf(stderr, "usage: hello-nav [--seconds S] [--until-shown]\n"), 2;
  }
  engine::InstallQuitSignalHandlers();
  std::string error;
  engine::PlatformDef pd;
  pd.mode = HasDisplay() ? engine::PlatformMode::Window : engine::PlatformMode::Offscreen;
  pd.title = "hello-nav";
  std::unique_ptr<engine::Platform> platform = engine::Platform::Create(pd, error);
  if (!platform) return std::fprintf(stderr, "hello-nav: %s\n", error.c_str()), 1;

  engine::World world;  // after the platform: its GL objects go while the context exists
  platform->Attach(world);
  engine::ContentService& content = world.GetService<engine::ContentService>();
  content.Configure({HELLO_NAV_CONTENT});
  engine::RegisterEngineComponents(content.registry());
  KelvoNavigation::RegisterNavigationComponents(content.registry());
  KelvoGM::RegisterGmComponents(content.registry());
  content.registry().Register<HelloPanel>("HelloPanel");
  content.registry().Register<HelloPopup>("HelloPopup").Field("Player", &HelloPopup::Player);

  KelvoGM::GmConnectionSettings backend;
  if (KelvoGM::LoadGmConnectionSettings({}, backend, error)) KelvoGM::KelGmControllerBase::UseConnectionSettings(backend);
  else std::printf("hello-nav: playing offline (%s)\n", error.c_str());

  engine::Renderer& renderer = world.GetService<engine::Renderer>();
  engine::RendererDef rd = renderer.def();
  rd.contentRoot = HELLO_NAV_CONTENT;
  renderer.Configure(rd);
  if (platform->hasGl()) renderer.SetBackend(engine::CreateGlRenderBackend(&error));

  if (!content.LoadSceneImmediate("Scenes/Hello")) return std::fprintf(stderr, "hello-nav: no scene\n"), 1;
  engine::FrameLoop loop(world, engine::FrameClock::Steady());
  loop.StepWorld();  // the managers read their tables in their first frame

  bool panelShown = false, popupShown = false;
  KelvoNavigation::Nav::Panel()->Opened().Add([&](const std::string& type) {
    std::printf("hello-nav: panel %s open\n", type.c_str());
    panelShown = true;
  });
  KelvoNavigation::Nav::Popup()->Opened().Add([&](const std::string& type) {
    std::printf("hello-nav: popup %s open\n", type.c_str());
    popupShown = true;
  });
  KelvoNavigation::Nav::Panel()->Open("HelloPanel");
  KelvoGM::KelGm::DoAfterInitialized([] {
    std::printf("hello-nav: backend player %lld\n", static_cast<long long>(KelvoGM::KelGm::PlayerId()));
    KelvoNavigation::Nav::Popup()->Register("HelloPopup");
  });

  while (!platform->quitRequested() && !(seconds > 0 && world.time().unscaledTime >= seconds) &&
         !(untilShown && popupShown)) {
    loop.StepWorld();
    platform->SwapBuffers();
    loop.WaitForNextFrame(platform->refreshRate(), platform->swapIntervalSet());
  }
  world.SendApplicationQuit();
  renderer.SetBackend(nullptr);
  return panelShown && popupShown ? 0 : 1;
}
