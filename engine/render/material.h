#pragma once
// Materials: how a surface is coloured. Renderers share a material through std::shared_ptr, so
// changing one colour changes every object that uses it; swapping a renderer's material (the
// see-through scenery) changes only that renderer.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/math.h"
#include "engine/render/surface.h"

namespace engine {

class Material {
 public:
  // Named colour of a sky material: the colour straight up.
  static constexpr std::string_view kSkyTopColor = "_TopColor";
  // Named colour of a sky material: the colour at and below the horizon.
  static constexpr std::string_view kSkyHorizonColor = "_HorizonColor";
  // The main colour's property name; SetColor with it sets `color`.
  static constexpr std::string_view kMainColor = "_Color";

  explicit Material(Color c = Color::white(), std::string name = {}) : color(c), name(std::move(name)) {}

  Color color;        // multiplies vertex colours; alpha < 1 draws blended, after opaque objects
  std::string name;   // for messages and tools
  bool lit = true;    // shaded by the scene light and ambient; false shows `color` as it is
  bool receivesFog = true;
  Surface surface = Surface::Plain;  // the procedural detail drawn over the colour (lit only)

  // True when the material draws blended (its alpha is below 1).
  bool transparent() const { return color.a < 1.0f; }
  // Sets a named colour property; kMainColor sets `color`.
  void SetColor(std::string_view property, Color c);
  // A named colour property; kMainColor reads `color`; `fallback` when the property is unset.
  Color GetColor(std::string_view property, Color fallback = Color::white()) const;
  // True when the property was set (kMainColor always is).
  bool HasProperty(std::string_view property) const;

  // A sky material with a gradient from `horizon` up to `top`.
  static std::shared_ptr<Material> Sky(Color top, Color horizon);

 private:
  std::map<std::string, Color, std::less<>> colors_;
};

}  // namespace engine
