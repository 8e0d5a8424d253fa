#include "engine/platform/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/application.h"
#include "engine/platform/input.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/screen.h"

namespace engine {
namespace {

struct FocusProbe : Component {
  std::vector<std::string>* log;
  explicit FocusProbe(std::vector<std::string>* l) : log(l) {}
  void OnApplicationFocus(bool f) override { log->push_back(f ? "focus" : "blur"); }
  void OnApplicationPause(bool p) override { log->push_back(p ? "pause" : "resume"); }
};

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformDef def;
    def.mode = PlatformMode::Offscreen;
    std::string error;
    platform = Platform::Create(def, error);
    ASSERT_TRUE(platform) << error;
    platform->Attach(world);
  }
  SDL_Event Mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    e.button.which = 0;
    return e;
  }
  SDL_Event Window(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    return e;
  }

  World world;
  std::unique_ptr<Platform> platform;
};

TEST_F(PlatformTest, OffscreenHasTheWindowSizeAndAGlContext) {
  EXPECT_TRUE(platform->hasGl());
  EXPECT_EQ(platform->width(), 540);
  EXPECT_EQ(platform->height(), 1170);
  EXPECT_EQ(world.GetService<Screen>().height(), 1170);
}

TEST_F(PlatformTest, MouseClicksReachButtonsWithYFlipped) {
  GameObject* canvas = world.CreateObject("canvas");
  canvas->AddComponent<Canvas>();
  GameObject* b = world.CreateObject("button", &canvas->transform());
  b->AddComponent<Image>();
  auto* r = b->GetComponent<RectTransform>();
  r->SetAnchors({0.5f, 1}, {0.5f, 1});  // near the top of the screen
  r->SetSizeDelta({100, 100});
  r->SetAnchoredPosition({0, -100});
  int clicks = 0;
  b->AddComponent<Button>()->onClick.Add([&] { ++clicks; });
  // SDL's y grows downwards: 100 px from the top is where the button sits.
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONDOWN, 270, 100));
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONUP, 270, 100));
  EXPECT_EQ(clicks, 1);
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONDOWN, 270, 1000));
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONUP, 270, 1000));
  EXPECT_EQ(clicks, 1);
}

TEST_F(PlatformTest, KeysHaveOneFrameEdgesAndFocusLossReleasesThem) {
  std::vector<std::string> log;
  world.CreateObject("probe")->AddComponent<FocusProbe>(&log);
  SDL_Event down{};
  down.type = SDL_KEYDOWN;
  down.key.keysym.sym = SDLK_SPACE;
  platform->Dispatch(down);
  Keyboard& k = world.GetService<Keyboard>();
  EXPECT_TRUE(k.GetKeyDown(KeyCode::Space));
  EXPECT_TRUE(k.GetKey(KeyCode::Space));
  world.Step(0.016);
  EXPECT_FALSE(k.GetKeyDown(KeyCode::Space));
  EXPECT_TRUE(k.GetKey(KeyCode::Space));
  platform->Dispatch(Window(SDL_WINDOWEVENT_FOCUS_LOST));
  EXPECT_FALSE(k.GetKey(KeyCode::Space));
  EXPECT_TRUE(k.GetKeyUp(KeyCode::Space));
  platform->Dispatch(Window(SDL_WINDOWEVENT_SHOWN));  // no pause came first: no resume
  platform->Dispatch(Window(SDL_WINDOWEVENT_MINIMIZED));
  platform->Dispatch(Window(SDL_WINDOWEVENT_RESTORED));
  platform->Dispatch(Window(SDL_WINDOWEVENT_FOCUS_GAINED));
  EXPECT_EQ(log, (std::vector<std::string>{"blur", "pause", "resume", "focus"}));
}

TEST_F(PlatformTest, ClosingTheWindowRequestsQuit) {
  EXPECT_FALSE(platform->quitRequested());
  SDL_Event q{};
  q.type = SDL_QUIT;
  platform->Dispatch(q);
  EXPECT_TRUE(platform->quitRequested());
  EXPECT_TRUE(world.GetService<Application>().quitRequested());  // one flag for every way out
}

TEST_F(PlatformTest, AComponentsQuitReachesThePlatform) {
  world.Step(0.1);
  EXPECT_FALSE(platform->quitRequested());
  QuitApplication();
  EXPECT_TRUE(platform->quitRequested());
}

TEST(PlatformHeadlessTest, RunsWithoutVideo) {
  PlatformDef def;
  def.mode = PlatformMode::Headless;
  std::string error;
  auto p = Platform::Create(def, error);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->hasGl());
  World world;
  p->Attach(world);
  world.Step(0.016);  // pumping without video is a no-op
  EXPECT_EQ(world.GetService<Screen>().width(), 540);
}

}  // namespace
}  // namespace engine
