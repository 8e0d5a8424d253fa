#pragma once
// Tools for the people who make and test the game: visual presets for a level's surroundings, a
// fake mouse cursor for recordings, a UI block scaled to the screen's aspect ratio, and two
// editor-only data shapes.

#include <memory>
#include <string>
#include <vector>

#include "engine/content/component_registry.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/math.h"
#include "engine/render/material.h"

namespace Game::Scripts {
class LevelBehaviour;
}

namespace CpiTemplate::Game::Scripts {

// One look of a level's surroundings.
struct CreativePreset {
  std::shared_ptr<engine::Material> _skyboxMaterial;
  std::shared_ptr<engine::Material> _seaMaterial;
  std::shared_ptr<engine::Material> _buildingMaterial;
  engine::Color _buildingsGroundColor = engine::Color::white();
  engine::Color _fogColor = engine::Color::white();
  engine::Color _buildingFogColor = engine::Color::white();
  bool _hasBuildings = false;
  bool _hasSea = false;
  bool _hasFog = false;
};

// Dresses the level's surroundings from a preset at start.
class CreativeController : public engine::Component {
 public:
  static constexpr const char* FogColorProperty = "Color_58E0201D";

  std::vector<CreativePreset> _presetList;
  engine::Handle<engine::GameObject> _sea;
  engine::Handle<engine::GameObject> _buildings;
  engine::Handle<engine::GameObject> _insideBuildings;
  engine::Handle<engine::GameObject> _buildingsGround;
  std::shared_ptr<engine::Material> _buildingFogMaterial;
  int _startPresetIndex = 1;
  int _presetIndex = 0;

  // Applies one preset (the start one at Start); false for an index outside the list.
  bool ApplyPreset(int index);
  // The next preset, wrapping to the first.
  void NextPreset();
  void SetBuildings(const CreativePreset& preset);
  void SetSea(const CreativePreset& preset);
  void SetFog(const CreativePreset& preset);
  void SetSkyboxMaterial(std::shared_ptr<engine::Material> material);
  void SetSeaMaterial(std::shared_ptr<engine::Material> material);
  void SetBuildingsMaterial(std::shared_ptr<engine::Material> material);
  void SetBuildingsGroundColor(engine::Color color);

 protected:
  void Start() override;

 private:
  ::Game::Scripts::LevelBehaviour* _levelBehaviour = nullptr;
};

// A picture that follows the mouse: K and L pick the previous and next picture (wrapping), Space
// shows or hides it, and the system cursor is hidden while a picture shows.
class FakeCursor : public engine::Component {
 public:
  std::vector<engine::Handle<engine::GameObject>> _cursors;
  int currentCursor = 0;
  bool _enabled = false;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void ShowOnly(int index);
};

// Scales a UI block by the screen's aspect ratio against the reference one, between 0.5 and
// _clampScale; restores the scale when disabled.
class UIScaleUtility : public engine::Component {
 public:
  engine::Vector2 _referenceResolution{1125, 2436};
  float _clampScale = 1.7f;
  bool _scaleContent = false;
  engine::Handle<engine::Transform> _content;
  engine::Vector3 _initScale{1, 1, 1};

  // The factor for the current screen.
  float ScaleFactor() const;
  // Multiplies the target's scale by ScaleFactor().
  void ScaleUI();

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Transform* Target();
};

// Marks an object as a selection root for editing tools; no behaviour.
class SelectionBase : public engine::Component {};

// An editor page about the project; no behaviour.
struct Readme {
  struct Section {
    std::string heading, text, linkText, url;
  };
  std::string icon;
  std::string title;
  std::vector<Section> sections;
  bool loadedLayout = false;
};

// Registers CreativeController (with CreativePreset), FakeCursor, UIScaleUtility and SelectionBase.
void RegisterToolComponents(engine::ComponentRegistry& registry);

}  // namespace CpiTemplate::Game::Scripts
