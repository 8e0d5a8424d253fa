/*
 * Feeds hand-made SDL events to a platform created in Offscreen mode and checks what the attached
 * world makes of them. Dispatch is the way in for SDL events: a debug overlay, if set, sees them
 * first, then they become InputEvents that an observer can record and that change the world's
 * services. Apply takes such recorded events directly, which lets a Headless platform replay them
 * into a second world. Attach and Detach decide whether platform and world follow each other, so
 * the cursor, quit and screen size checks depend on that link.
 */
#include "engine/platform/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/application.h"
#include "engine/platform/input.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/screen.h"

namespace engine {
namespace {

// Turns the focus and pause callbacks into words in one shared list, so a test can check their
// order as well as their number. The list belongs to the test and must outlive the world's use of
// the component.
struct FocusProbe : Component {
  std::vector<std::string>* log;
  explicit FocusProbe(std::vector<std::string>* l) : log(l) {}
  void OnApplicationFocus(bool f) override { log->push_back(f ? "focus" : "blur"); }
  void OnApplicationPause(bool p) override { log->push_back(p ? "pause" : "resume"); }
};

// Gives each test a fresh world with an Offscreen platform attached, and builds the SDL events
// that the tests dispatch. Inside the fixture the helper named Mouse hides the service class of
// the same name, which is why the tests spell out engine::Mouse.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformDef def;
    def.mode = PlatformMode::Offscreen;
    std::string error;
    platform = Platform::Create(def, error);
    // A fatal assertion: when creation fails the test body is not run, so no test dereferences a
    // null platform.
    ASSERT_TRUE(platform) << error;
    platform->Attach(world);
  }
  // The event starts zeroed and carries the left button. A test that wants another button
  // overwrites that field afterwards. Coordinates are SDL window pixels with y growing downwards.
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

  // Declared before the platform so that it is destroyed after it: members go in reverse order,
  // and the platform is still attached to this world when it is torn down.
  World world;
  std::unique_ptr<Platform> platform;
};

TEST_F(PlatformTest, OffscreenHasTheWindowSizeAndAGlContext) {
  EXPECT_TRUE(platform->hasGl());
  // No size is set in SetUp, so 540 x 1170 are the defaults of PlatformDef. The other tests
  // compute their expected coordinates from these two numbers.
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
  // The anchor is the middle of the top edge, (270, 1170) with y up, and the offset of -100 brings
  // the button to (270, 1070). In SDL's coordinates that is y = 1170 - 1070 = 100.
  r->SetAnchoredPosition({0, -100});
  int clicks = 0;
  b->AddComponent<Button>()->onClick.Add([&] { ++clicks; });
  // SDL's y grows downwards: 100 px from the top is where the button sits.
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONDOWN, 270, 100));
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONUP, 270, 100));
  EXPECT_EQ(clicks, 1);
  // SDL's y of 1000 is 170 with y up, far below the button. Without the flip, this click would be
  // the one to land near it, so the pair of clicks tells both cases apart.
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONDOWN, 270, 1000));
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONUP, 270, 1000));
  EXPECT_EQ(clicks, 1);
}

TEST_F(PlatformTest, MousePositionFollowsMouseAndFingersWithYUp) {
  engine::Mouse& mouse = world.GetService<engine::Mouse>();
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 40;
  motion.motion.y = 100;
  platform->Dispatch(motion);
  EXPECT_EQ(mouse.position(), Vector2(40, 1170 - 100));
  EXPECT_EQ(Input::MousePosition(), mouse.position());
  // Any button moves it, the right one included, though only the left one presses the UI.
  SDL_Event right = Mouse(SDL_MOUSEBUTTONDOWN, 500, 0);
  // The helper fills in the left button, so it is replaced here before the event is sent.
  right.button.button = SDL_BUTTON_RIGHT;
  platform->Dispatch(right);
  // An SDL y of 0 is the top edge, which becomes the full height of 1170 and not 1169.
  EXPECT_EQ(mouse.position(), Vector2(500, 1170));
  EXPECT_FALSE(world.GetService<EventSystem>().IsPressed(0));
  SDL_Event finger{};
  finger.type = SDL_FINGERDOWN;
  // SDL gives finger positions as fractions of the window: 0.5 * 540 = 270 across, and 0.25 from
  // the top leaves 0.75 * 1170 = 877.5 from the bottom.
  finger.tfinger.x = 0.5f;
  finger.tfinger.y = 0.25f;
  platform->Dispatch(finger);
  EXPECT_EQ(mouse.position(), Vector2(270, 1170 * 0.75f));
  // A test can place the mouse itself, as the platform does.
  mouse.SetPosition({1, 2});
  EXPECT_EQ(Input::MousePosition(), Vector2(1, 2));
}

TEST_F(PlatformTest, CursorVisibilityReachesTheSystemCursor) {
  engine::Mouse& mouse = world.GetService<engine::Mouse>();
  EXPECT_TRUE(mouse.cursorVisible());
  // SDL_QUERY reads the cursor state without changing it, so these checks do not disturb what they
  // measure.
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  std::vector<bool> changes;
  EventToken t = mouse.onCursorVisibilityChanged.Add([&](bool v) { changes.push_back(v); });
  Input::SetCursorVisible(false);
  EXPECT_FALSE(Input::CursorVisible());
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  mouse.SetCursorVisible(false);  // no change, no event
  mouse.SetCursorVisible(true);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // Three calls after the listener was added, two entries: the repeated false is not reported.
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
  // Removed here so that the visibility changes further down do not reach the listener.
  mouse.onCursorVisibilityChanged.Remove(t);
  // A platform attached later applies what the world asked for before.
  mouse.SetCursorVisible(false);
  platform->Detach();
  // Shows the cursor by hand while detached. The disabled state found after the next Attach can
  // then come from Attach alone, not from what was left over.
  SDL_ShowCursor(SDL_ENABLE);
  platform->Attach(world);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  // Detached, the platform no longer follows the world.
  platform->Detach();
  mouse.SetCursorVisible(true);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  // The cursor state belongs to SDL and outlives this fixture, so it is put back for tests that
  // expect a visible cursor at their start.
  SDL_ShowCursor(SDL_ENABLE);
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
  // A step ends the frame: the down edge is gone afterwards, while the held state stays until a
  // release.
  world.Step(0.016);
  EXPECT_FALSE(k.GetKeyDown(KeyCode::Space));
  EXPECT_TRUE(k.GetKey(KeyCode::Space));
  // No key-up event is sent here. The release, with its one-frame up edge, has to come from the
  // focus loss itself; otherwise a key let go in another window would stay held.
  platform->Dispatch(Window(SDL_WINDOWEVENT_FOCUS_LOST));
  EXPECT_FALSE(k.GetKey(KeyCode::Space));
  EXPECT_TRUE(k.GetKeyUp(KeyCode::Space));
  platform->Dispatch(Window(SDL_WINDOWEVENT_SHOWN));  // no pause came first: no resume
  platform->Dispatch(Window(SDL_WINDOWEVENT_MINIMIZED));
  platform->Dispatch(Window(SDL_WINDOWEVENT_RESTORED));
  platform->Dispatch(Window(SDL_WINDOWEVENT_FOCUS_GAINED));
  // Shown without an earlier pause adds nothing, so the list starts with the blur and has exactly
  // one pause and one resume.
  EXPECT_EQ(log, (std::vector<std::string>{"blur", "pause", "resume", "focus"}));
}

// A recorder sees each event as the world takes it; handing the same events to another world
// through Apply (a replay) leaves it in the same state, without SDL.
TEST_F(PlatformTest, AppliedEventsReplayedIntoAnotherWorldLeaveTheSameState) {
  std::vector<InputEvent> seen;
  // The observer holds a reference to a local list, while the platform lives on in the fixture
  // after the test body ends. That is why it is replaced by an empty one at the end.
  platform->SetInputObserver([&](const InputEvent& e) { seen.push_back(e); });
  std::vector<std::string> liveLog, replayLog;
  world.CreateObject("probe")->AddComponent<FocusProbe>(&liveLog);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_SPACE;
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 100;
  motion.motion.y = 200;
  platform->Dispatch(key);
  platform->Dispatch(motion);
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONDOWN, 270, 100));
  platform->Dispatch(Window(SDL_WINDOWEVENT_MINIMIZED));
  platform->Dispatch(Window(SDL_WINDOWEVENT_HIDDEN));  // still the one pause
  platform->Dispatch(Window(SDL_WINDOWEVENT_RESTORED));
  platform->Dispatch(Window(SDL_WINDOWEVENT_FOCUS_LOST));
  platform->Dispatch(Window(SDL_WINDOWEVENT_FOCUS_GAINED));
  using Kind = InputEvent::Kind;
  std::vector<Kind> kinds;
  for (const InputEvent& e : seen) kinds.push_back(e.kind);
  // Eight SDL events give seven recorded ones: hiding an already minimised window records nothing.
  // Pause and resume share one kind, as do losing and gaining focus, so the kinds alone do not
  // show the direction; the probe's log does.
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::KeyDown, Kind::PointerMove, Kind::PointerDown, Kind::Pause, Kind::Pause,
                                      Kind::Focus, Kind::Focus}));

  World other;
  PlatformDef def;
  def.mode = PlatformMode::Headless;
  std::string error;
  std::unique_ptr<Platform> headless = Platform::Create(def, error);
  ASSERT_TRUE(headless) << error;
  headless->Attach(other);
  // The probe must exist before the replay starts, or the pause and focus calls would find nobody
  // to log them.
  other.CreateObject("probe")->AddComponent<FocusProbe>(&replayLog);
  for (const InputEvent& e : seen) headless->Apply(e);
  EXPECT_EQ(replayLog, liveLog);
  EXPECT_EQ(liveLog, (std::vector<std::string>{"pause", "resume", "blur", "focus"}));
  EXPECT_EQ(other.GetService<engine::Mouse>().position(), world.GetService<engine::Mouse>().position());
  EXPECT_EQ(other.GetService<Keyboard>().GetKeyUp(KeyCode::Space), world.GetService<Keyboard>().GetKeyUp(KeyCode::Space));
  EXPECT_FALSE(other.GetService<Keyboard>().GetKey(KeyCode::Space));  // released by the focus loss
  // The first recorded event is the press of Space. Applied once more after the focus loss
  // released the key, it presses it again.
  headless->Apply(seen.front());
  EXPECT_TRUE(other.GetService<Keyboard>().GetKey(KeyCode::Space));
  InputEvent quit;
  quit.kind = Kind::Quit;
  headless->Apply(quit);
  EXPECT_TRUE(other.GetService<Application>().quitRequested());
  platform->SetInputObserver({});
}

TEST_F(PlatformTest, DebugOverlaySeesEventsFirstAndKeepsOnlyInputFromTheGame) {
  GameObject* canvas = world.CreateObject("canvas");
  canvas->AddComponent<Canvas>();
  GameObject* b = world.CreateObject("button", &canvas->transform());
  // As large as the whole 540 x 1170 window, so the click position in this test does not need to
  // be worked out.
  b->AddComponent<Image>()->rectTransform()->SetSize({540, 1170});
  std::vector<std::string> log;
  b->AddComponent<Button>()->onClick.Add([&] { log.push_back("game click"); });
  world.CreateObject("probe")->AddComponent<FocusProbe>(&log);
  bool keep = true;
  DebugOverlay overlay;
  // Captures keep by reference, so changing the variable later switches the installed overlay
  // between keeping and passing on events without setting it again.
  overlay.onEvent = [&](const SDL_Event* e) {
    log.push_back("overlay " + std::to_string(e->type));
    return keep;
  };
  platform->SetDebugOverlay(overlay);
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONDOWN, 270, 500));
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONUP, 270, 500));
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_SPACE;
  platform->Dispatch(key);
  // The overlay kept the key press, so the keyboard service never learned of it.
  EXPECT_FALSE(world.GetService<Keyboard>().GetKey(KeyCode::Space));
  // Window and quit events reach the game even when the overlay says it kept them.
  platform->Dispatch(Window(SDL_WINDOWEVENT_FOCUS_LOST));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  platform->Dispatch(quit);
  EXPECT_TRUE(platform->quitRequested());
  const std::string down = std::to_string(SDL_MOUSEBUTTONDOWN), up = std::to_string(SDL_MOUSEBUTTONUP);
  const std::string window = std::to_string(SDL_WINDOWEVENT);
  // The list has no game click, though a press and a release were sent over the button. Blur
  // stands after the overlay's window entry, which shows that the overlay was asked first.
  EXPECT_EQ(log, (std::vector<std::string>{"overlay " + down, "overlay " + up, "overlay " + std::to_string(SDL_KEYDOWN),
                                           "overlay " + window, "blur", "overlay " + std::to_string(SDL_QUIT)}));
  // Passed on, input reaches the game after the overlay saw it; removed, the overlay sees nothing.
  log.clear();
  keep = false;
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONDOWN, 270, 500));
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONUP, 270, 500));
  EXPECT_EQ(log, (std::vector<std::string>{"overlay " + down, "overlay " + up, "game click"}));
  log.clear();
  platform->SetDebugOverlay({});
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONDOWN, 270, 500));
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONUP, 270, 500));
  EXPECT_EQ(log, (std::vector<std::string>{"game click"}));
}

TEST_F(PlatformTest, DebugOverlayDrawsOnceAtEachSwapAndMayRemoveItself) {
  int draws = 0;
  DebugOverlay overlay;
  overlay.draw = [&] {
    ++draws;
    // The second swap removes the overlay while its own draw function is running, so the platform
    // must cope with losing it in the middle of the call. The third swap then leaves the count at
    // 2.
    if (draws == 2) platform->SetDebugOverlay({});  // gone from inside its own call
  };
  overlay.onEvent = [&](const SDL_Event*) {
    platform->SetDebugOverlay({});
    return true;
  };
  platform->SetDebugOverlay(overlay);
  world.Step(0.016);
  EXPECT_EQ(draws, 0);  // drawing belongs to the swap, not to the frame
  platform->SwapBuffers();
  platform->SwapBuffers();
  platform->SwapBuffers();
  EXPECT_EQ(draws, 2);
  // The local overlay still holds both functions, so it can be installed again after the platform
  // dropped it. A further draw would raise the count to 3, which the check below would notice.
  platform->SetDebugOverlay(overlay);
  platform->Dispatch(Mouse(SDL_MOUSEBUTTONDOWN, 1, 1));  // kept, and the overlay removed itself
  platform->SwapBuffers();
  EXPECT_EQ(draws, 2);
  // Without a GL context there is nothing to draw into.
  PlatformDef def;
  def.mode = PlatformMode::Headless;
  std::string error;
  auto headless = Platform::Create(def, error);
  ASSERT_TRUE(headless);
  // Its draw function is set, yet the count stays at 2 after the swap because this platform has no
  // GL context.
  headless->SetDebugOverlay(overlay);
  headless->SwapBuffers();
  EXPECT_EQ(draws, 2);
}

TEST_F(PlatformTest, ClosingTheWindowRequestsQuit) {
  EXPECT_FALSE(platform->quitRequested());
  SDL_Event q{};
  q.type = SDL_QUIT;
  platform->Dispatch(q);
  EXPECT_TRUE(platform->quitRequested());
  // The platform and the Application service are both asked, since the game may read either one.
  EXPECT_TRUE(world.GetService<Application>().quitRequested());  // one flag for every way out
}

TEST_F(PlatformTest, AComponentsQuitReachesThePlatform) {
  // An ordinary step must not request a quit by itself; only then does the check after
  // QuitApplication mean something.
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
  // The Screen gets its size even though no window or GL context exists, so layout code can run
  // headless.
  EXPECT_EQ(world.GetService<Screen>().width(), 540);
}

}  // namespace
}  // namespace engine
