/*
 * Switches a level's surroundings between presets, replaces the mouse cursor with a picture and
 * scales a UI block to the screen's shape. The preset code checks an index once in ApplyPreset,
 * then hands the chosen preset to setters that skip scene objects whose handles are empty. The
 * cursor and scaling components work through their enable and disable hooks: each changes
 * something on enabling, the system cursor or a transform's scale, and puts it back on disabling.
 * The registration function at the end lists the fields of these types for the component registry.
 */
#include "game/ui/tools/creative_tools.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/platform/input.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_settings.h"
#include "engine/ui/screen.h"
#include "game/flow/level_behaviour.h"

namespace CpiTemplate::Game::Scripts {

void CreativeController::Start() {
  _levelBehaviour = world().FindObjectOfType<::Game::Scripts::LevelBehaviour>();
  ApplyPreset(_startPresetIndex);
}

// The range check comes before any change, so a refused index leaves both the scene and
// _presetIndex as they were. NextPreset counts on _presetIndex naming the last preset applied.
bool CreativeController::ApplyPreset(int index) {
  if (index < 0 || index >= static_cast<int>(_presetList.size())) {
    engine::log::Error("CreativeController: no preset " + std::to_string(index) + " in a list of " +
                       std::to_string(_presetList.size()));
    return false;
  }
  _presetIndex = index;
  const CreativePreset& p = _presetList[static_cast<std::size_t>(index)];
  SetBuildings(p);
  SetSea(p);
  SetFog(p);
  SetSkyboxMaterial(p._skyboxMaterial);
  return true;
}

// With three presets, index 2 gives (2 + 1) % 3 = 0. The empty check must come first, since a
// remainder by zero is undefined.
void CreativeController::NextPreset() {
  if (_presetList.empty()) return;
  ApplyPreset((_presetIndex + 1) % static_cast<int>(_presetList.size()));
}

// A preset without buildings only switches them off; their material and ground colour stay until a
// preset with buildings replaces them.
void CreativeController::SetBuildings(const CreativePreset& preset) {
  if (engine::GameObject* b = _buildings.get()) b->SetActive(preset._hasBuildings);
  if (!preset._hasBuildings) return;
  SetBuildingsMaterial(preset._buildingMaterial);
  SetBuildingsGroundColor(preset._buildingsGroundColor);
}

void CreativeController::SetSea(const CreativePreset& preset) {
  if (engine::GameObject* s = _sea.get()) s->SetActive(preset._hasSea);
  if (preset._hasSea) SetSeaMaterial(preset._seaMaterial);
}

// The colours are written even when the preset has no fog. The building fog colour goes into the
// material object itself, so everything that uses that object changes with it.
void CreativeController::SetFog(const CreativePreset& preset) {
  auto& settings = world().GetService<engine::RenderSettings>();
  settings.fog = preset._hasFog;
  settings.fogColor = preset._fogColor;
  if (_buildingFogMaterial) _buildingFogMaterial->SetColor(FogColorProperty, preset._buildingFogColor);
}

void CreativeController::SetSkyboxMaterial(std::shared_ptr<engine::Material> material) {
  world().GetService<engine::RenderSettings>().skybox = std::move(material);
}

void CreativeController::SetSeaMaterial(std::shared_ptr<engine::Material> material) {
  if (engine::GameObject* s = _sea.get())
    if (auto* r = s->GetComponent<engine::MeshRenderer>()) r->material = std::move(material);
}

// The renderers all share one material object, so it is assigned to each and not moved. The false
// argument leaves inactive children out.
void CreativeController::SetBuildingsMaterial(std::shared_ptr<engine::Material> material) {
  if (engine::GameObject* inside = _insideBuildings.get())
    for (auto* r : inside->GetComponentsInChildren<engine::MeshRenderer>(false)) r->material = material;
}

void CreativeController::SetBuildingsGroundColor(engine::Color color) {
  engine::GameObject* ground = _buildingsGround.get();
  if (!ground) return;
  auto* r = ground->GetComponent<engine::MeshRenderer>();
  // Without a material there is nothing to copy, so the ground keeps its look.
  if (!r || !r->material) return;
  // A colour of its own: the ground's material may be shared with other objects.
  auto own = std::make_shared<engine::Material>(*r->material);
  own->color = color;
  r->material = std::move(own);
}

// Hides all the pictures before showing one, so at most one entry is on whatever was showing
// before. An index outside the list leaves them all hidden, and empty handles are skipped.
void FakeCursor::ShowOnly(int index) {
  for (auto& c : _cursors)
    if (engine::GameObject* o = c.get()) o->SetActive(false);
  if (index >= 0 && index < static_cast<int>(_cursors.size()))
    if (engine::GameObject* o = _cursors[static_cast<std::size_t>(index)].get()) o->SetActive(true);
}

void FakeCursor::OnEnable() {
  engine::Input::SetCursorVisible(false);
  ShowOnly(currentCursor);
  _enabled = true;
}

// currentCursor is left alone, so enabling again brings back the same picture.
void FakeCursor::OnDisable() { engine::Input::SetCursorVisible(true); }

// Handles at most one key per frame: K goes before L, and L before Space. The position is updated
// even when the list is empty.
void FakeCursor::Update() {
  const engine::Vector2 mouse = engine::Input::MousePosition();
  transform().SetPosition({mouse.x, mouse.y, 0});
  const int count = static_cast<int>(_cursors.size());
  if (count == 0) return;
  if (engine::Input::GetKeyDown(engine::KeyCode::K)) {
    // With four pictures, 0 steps back to 3. Testing <= 0 also brings a negative index back into
    // the list.
    currentCursor = currentCursor <= 0 ? count - 1 : currentCursor - 1;
    ShowOnly(currentCursor);
  } else if (engine::Input::GetKeyDown(engine::KeyCode::L)) {
    // With four pictures, 3 steps on to 0; >= also catches an index left beyond a list that has
    // become shorter.
    currentCursor = currentCursor >= count - 1 ? 0 : currentCursor + 1;
    ShowOnly(currentCursor);
  } else if (engine::Input::GetKeyDown(engine::KeyCode::Space)) {
    engine::GameObject* current = currentCursor >= 0 && currentCursor < count
                                      ? _cursors[static_cast<std::size_t>(currentCursor)].get()
                                      : nullptr;
    // _enabled still holds the state before the key press here. If it is true, the system cursor
    // appears and the picture goes; the flag must flip last, or both calls would act the wrong way
    // round.
    engine::Input::SetCursorVisible(_enabled);
    if (current) current->SetActive(!_enabled);
    _enabled = !_enabled;
  }
}

// Can return null when _scaleContent is set and _content is empty, so callers check the result.
engine::Transform* UIScaleUtility::Target() {
  if (_scaleContent) return _content.get();
  return &transform();
}

// With the default reference, 1125 / 2436 is about 0.462. A 1536 x 2048 screen has aspect 0.75 and
// gets about 1.62; a square one would get 2.17 and is held at 1.7. Sizes of zero or less give 1,
// which avoids dividing by zero.
float UIScaleUtility::ScaleFactor() const {
  const auto& screen = world().GetService<engine::Screen>();
  if (screen.height() <= 0 || _referenceResolution.y <= 0 || _referenceResolution.x <= 0) return 1;
  const float aspect = static_cast<float>(screen.width()) / static_cast<float>(screen.height());
  const float reference = _referenceResolution.x / _referenceResolution.y;
  // std::clamp needs its lower bound not to exceed the upper one, so a _clampScale below 0.5 is
  // raised to 0.5.
  return std::clamp(aspect / reference, 0.5f, std::max(0.5f, _clampScale));
}

// Works on the current scale, so repeated calls add up: a factor of 1.2 applied twice gives 1.44.
void UIScaleUtility::ScaleUI() {
  if (engine::Transform* t = Target()) t->SetLocalScale(t->localScale() * ScaleFactor());
}

void UIScaleUtility::OnEnable() {
  if (_scaleContent && !_content && transform().childCount() > 0) _content = &transform().GetChild(0);
  engine::Transform* t = Target();
  if (!t) return;
  // Must be saved before ScaleUI, since OnDisable restores this value. Saved afterwards, every
  // disable and enable would scale the block once more.
  _initScale = t->localScale();
  ScaleUI();
}

void UIScaleUtility::OnDisable() {
  if (engine::Transform* t = Target()) t->SetLocalScale(_initScale);
}

// The defaults given here repeat the initialisers in the header, so a change to one needs the same
// change in the other. State kept at run time, such as _presetIndex, currentCursor and _initScale,
// is not listed.
void RegisterToolComponents(engine::ComponentRegistry& r) {
  r.Record<CreativePreset>("CreativePreset")
      .Field("_skyboxMaterial", &CreativePreset::_skyboxMaterial)
      .Field("_seaMaterial", &CreativePreset::_seaMaterial)
      .Field("_buildingMaterial", &CreativePreset::_buildingMaterial)
      .Field("_buildingsGroundColor", &CreativePreset::_buildingsGroundColor)
      .Field("_fogColor", &CreativePreset::_fogColor)
      .Field("_buildingFogColor", &CreativePreset::_buildingFogColor)
      .Field("_hasBuildings", &CreativePreset::_hasBuildings)
      .Field("_hasSea", &CreativePreset::_hasSea)
      .Field("_hasFog", &CreativePreset::_hasFog);
  r.Register<CreativeController>("CreativeController")
      .Field("_presetList", &CreativeController::_presetList)
      .Field("_sea", &CreativeController::_sea)
      .Field("_buildings", &CreativeController::_buildings)
      .Field("_insideBuildings", &CreativeController::_insideBuildings)
      .Field("_buildingsGround", &CreativeController::_buildingsGround)
      .Field("_buildingFogMaterial", &CreativeController::_buildingFogMaterial)
      .Field("_startPresetIndex", &CreativeController::_startPresetIndex, 1);
  r.Register<FakeCursor>("FakeCursor").Field("_cursors", &FakeCursor::_cursors);
  r.Register<UIScaleUtility>("UIScaleUtility")
      .Field("_referenceResolution", &UIScaleUtility::_referenceResolution, engine::Vector2{1125, 2436})
      .Field("_clampScale", &UIScaleUtility::_clampScale, 1.7f)
      .Field("_scaleContent", &UIScaleUtility::_scaleContent, false)
      .Field("_content", &UIScaleUtility::_content);
  r.Register<SelectionBase>("SelectionBase");
}

}  // namespace CpiTemplate::Game::Scripts
