// The debug overlay hook carrying Dear ImGui's SDL2 and OpenGL 3 backends, as the debug tools use
// it: the window is drawn over the game's frame, and ImGui keeps the pointer it is over.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "backends/imgui_impl_opengl3.h"
#include "backends/imgui_impl_sdl.h"
#include "engine/platform/window.h"
#include "engine/render/offscreen_test_support.h"
#include "engine/render/renderer.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "imgui.h"

namespace engine {
namespace {

constexpr int kSize = 128;

class DebugOverlayImGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::StartOffscreenGl(world, kSize, kSize, platform)) return;

    // The game: a red screen that is one big button.
    auto* canvas = world.CreateObject("Canvas")->AddComponent<Canvas>();
    canvas->referenceResolution = {kSize, kSize};
    GameObject* screen = world.CreateObject("screen", &canvas->transform());
    Image* image = screen->AddComponent<Image>();
    image->color = Color::red();
    image->rectTransform()->SetSize({kSize, kSize});
    Button* button = screen->AddComponent<Button>();
    button->fadeDuration = 0;
    button->pressedTint = button->highlightedTint = Color::white();
    button->onClick.Add([this] { ++gameClicks; });

    // The overlay: a 64 x 64 window in the top-left corner.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(platform->window(), platform->glContext()));
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
    imgui = true;
    DebugOverlay overlay;
    overlay.onEvent = [this](const SDL_Event* e) {
      ImGui_ImplSDL2_ProcessEvent(e);
      // A hidden offscreen window never has SDL's mouse focus, so the position comes from events.
      if (e->type == SDL_MOUSEMOTION) mouse = ImVec2(static_cast<float>(e->motion.x), static_cast<float>(e->motion.y));
      bool pointer = e->type == SDL_MOUSEMOTION || e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP ||
                     e->type == SDL_MOUSEWHEEL;
      return pointer && ImGui::GetIO().WantCaptureMouse;
    };
    overlay.draw = [this] {
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      ImGui::GetIO().MousePos = mouse;
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(64, 64));
      ImGui::Begin("Debug", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::Text("fps");
      ImGui::End();
      ImGui::Render();
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    };
    platform->SetDebugOverlay(std::move(overlay));
  }
  void TearDown() override {
    if (!platform) return;
    platform->SetDebugOverlay({});
    if (imgui) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext();
    }
    world.GetService<Renderer>().SetBackend(nullptr);
  }
  // One game frame, shown: the overlay draws at the swap. Pixels are read after it.
  PixelImage Frame() {
    world.Step(1.0 / 60.0);
    platform->SwapBuffers();
    PixelImage image;
    EXPECT_TRUE(world.GetService<Renderer>().ReadPixels(image));
    return image;
  }
  // SDL's window points: y from the top.
  void Click(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    platform->Dispatch(e);
    Frame();  // ImGui learns what the pointer is over
    Frame();
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event b{};
      b.type = type;
      b.button.button = SDL_BUTTON_LEFT;
      b.button.x = x;
      b.button.y = y;
      platform->Dispatch(b);
    }
  }

  World world;
  std::unique_ptr<Platform> platform;
  bool imgui = false;
  ImVec2 mouse{-FLT_MAX, -FLT_MAX};
  int gameClicks = 0;
};

TEST_F(DebugOverlayImGuiTest, TheWindowIsDrawnOverTheGameAndKeepsThePointerItIsOver) {
  Frame();
  PixelImage frame = Frame();
  // Pixel rows from the top, as SDL and ImGui count them.
  Color inWindow = frame.At(32, 32), game = frame.At(100, 100);
  EXPECT_LT(inWindow.r, 0.3f) << "the window's dark background covers the red game";
  EXPECT_GT(game.r, 0.9f);
  EXPECT_LT(game.g, 0.1f);
  Click(32, 32);
  EXPECT_EQ(gameClicks, 0) << "ImGui kept the click on its window";
  Click(100, 100);
  EXPECT_EQ(gameClicks, 1) << "a click beside the window reaches the game";
  // Screenshots come from the frame as the game drew it, before the overlay.
  world.Step(1.0 / 60.0);
  PixelImage shot;
  ASSERT_TRUE(world.GetService<Renderer>().ReadPixels(shot));
  EXPECT_GT(shot.At(32, 32).r, 0.9f);
}

}  // namespace
}  // namespace engine
