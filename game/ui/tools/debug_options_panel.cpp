/*
 * Draws the registered option containers in a single Dear ImGui window, driven by two callbacks
 * handed to the platform: one takes SDL events, the other draws a frame. Both callbacks and the
 * static methods share one function-local static state, so containers can be registered before the
 * panel is attached. While the window is open, its sections are rebuilt from the containers on
 * each frame, so edits and new values show at once. Attach brings up the context, then the SDL
 * backend, then the OpenGL backend; Detach takes them down in reverse.
 */
#include "game/ui/tools/debug_options_panel.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <climits>

#include "backends/imgui_impl_opengl3.h"
#include "backends/imgui_impl_sdl.h"
#include "engine/platform/window.h"
#include "imgui.h"

namespace CpiTemplate::Game::Scripts {

namespace {
struct PanelState {
  // Not owned: the panel has no way to remove a container, so a registered one must stay alive as
  // long as the panel can draw.
  std::vector<DebugOptions*> containers;
  bool attached = false;
  bool visible = false;
  // -FLT_MAX means no motion event has arrived yet; Draw then leaves the backend's own position
  // alone.
  ImVec2 mouse{-FLT_MAX, -FLT_MAX};
};
PanelState& State() {
  static PanelState s;
  return s;
}

bool IsPointer(const SDL_Event* e) {
  return e->type == SDL_MOUSEMOTION || e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP ||
         e->type == SDL_MOUSEWHEEL || e->type == SDL_FINGERDOWN || e->type == SDL_FINGERUP || e->type == SDL_FINGERMOTION;
}
bool IsKey(const SDL_Event* e) { return e->type == SDL_KEYDOWN || e->type == SDL_KEYUP || e->type == SDL_TEXTINPUT; }

void DrawOption(const DebugOption& o) {
  // The member name scopes the widget ids, so two options with the same display label do not react
  // as one.
  ImGui::PushID(o.member.c_str());
  switch (o.kind) {
    case DebugOption::Kind::Text: {
      ImGui::TextDisabled("%s", o.DisplayLabel().c_str());
      const std::string text = o.text ? o.text() : std::string();
      ImGui::Indent();
      ImGui::TextUnformatted(text.c_str());
      ImGui::Unindent();
      break;
    }
    case DebugOption::Kind::Integer: {
      // Read afresh each frame, so a value the setter refuses is replaced by the real one on the
      // next frame. Typed digits are held back until Enter: typing 12 does not first set 1.
      int value = o.get ? o.get() : 0;
      if (ImGui::InputInt(o.DisplayLabel().c_str(), &value, 1, 10, ImGuiInputTextFlags_EnterReturnsTrue) && o.set)
        o.set(value);
      break;
    }
    case DebugOption::Kind::Button:
      if (ImGui::Button(o.DisplayLabel().c_str()) && o.press) o.press();
      break;
  }
  ImGui::PopID();
}

void Draw() {
  PanelState& s = State();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  // Has to sit between the backend's NewFrame, which may write MousePos itself, and
  // ImGui::NewFrame, which reads it.
  if (s.mouse.x > -FLT_MAX) ImGui::GetIO().MousePos = s.mouse;
  ImGui::NewFrame();
  if (s.visible) {
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(420, 560), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Debug Options (F3)", &s.visible)) {
      for (DebugOptions* c : s.containers)
        for (const DebugOptionsPanel::Section& section : DebugOptionsPanel::Layout(*c))
          if (ImGui::CollapsingHeader(section.category.c_str(), ImGuiTreeNodeFlags_DefaultOpen))
            for (const DebugOption& o : section.options) DrawOption(o);
    }
    // ImGui wants End after Begin even when Begin returns false for a collapsed window.
    ImGui::End();
  }
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}
}  // namespace

void DebugOptionsPanel::AddOptionContainer(DebugOptions* container) {
  auto& list = State().containers;
  if (container && std::find(list.begin(), list.end(), container) == list.end()) list.push_back(container);
}

const std::vector<DebugOptions*>& DebugOptionsPanel::Containers() { return State().containers; }

std::vector<DebugOptionsPanel::Section> DebugOptionsPanel::Layout(DebugOptions& container) {
  std::vector<Section> sections;
  for (DebugOption& o : container.Options()) {
    auto it = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.category == o.category; });
    if (it == sections.end()) {
      sections.push_back({o.category, {}});
      it = sections.end() - 1;
    }
    // The category is compared and copied before this move empties the option. The source list
    // keeps moved-from entries, so Options() must return a list that nobody reads afterwards.
    it->options.push_back(std::move(o));
  }
  // A missing priority counts as INT_MAX: priorities none, 2, 1 come out as 1, 2, none. The stable
  // sort keeps ties in declaration order.
  for (Section& s : sections)
    std::stable_sort(s.options.begin(), s.options.end(), [](const DebugOption& a, const DebugOption& b) {
      return a.priority.value_or(INT_MAX) < b.priority.value_or(INT_MAX);
    });
  return sections;
}

bool DebugOptionsPanel::Attach(engine::Platform& platform) {
  PanelState& s = State();
  if (s.attached) return true;
  if (!platform.window() || !platform.glContext()) return false;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  if (!ImGui_ImplSDL2_InitForOpenGL(platform.window(), platform.glContext())) {
    ImGui::DestroyContext();
    return false;
  }
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    return false;
  }
  s.attached = true;
  engine::DebugOverlay overlay;
  overlay.onEvent = [](const SDL_Event* e) {
    PanelState& st = State();
    // Handled before ImGui sees it, and key repeats are skipped so that holding F3 does not
    // flicker the window.
    if (e->type == SDL_KEYDOWN && e->key.keysym.scancode == SDL_SCANCODE_F3 && !e->key.repeat) {
      st.visible = !st.visible;
      return true;
    }
    // Fed even while hidden, so ImGui's button and key state is current when the window opens.
    ImGui_ImplSDL2_ProcessEvent(e);
    if (e->type == SDL_MOUSEMOTION) st.mouse = ImVec2(static_cast<float>(e->motion.x), static_cast<float>(e->motion.y));
    if (!st.visible) return false;
    const ImGuiIO& io = ImGui::GetIO();
    return (IsPointer(e) && io.WantCaptureMouse) || (IsKey(e) && io.WantCaptureKeyboard);
  };
  overlay.draw = [] { Draw(); };
  platform.SetDebugOverlay(std::move(overlay));
  return true;
}

void DebugOptionsPanel::Detach(engine::Platform& platform) {
  PanelState& s = State();
  if (!s.attached) return;
  // The callbacks go first, because they would otherwise use a destroyed ImGui context.
  platform.SetDebugOverlay({});
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  s.attached = false;
}

bool DebugOptionsPanel::Visible() { return State().visible; }
void DebugOptionsPanel::SetVisible(bool visible) { State().visible = visible; }

}  // namespace CpiTemplate::Game::Scripts
