/*
 * Keeps the main colour in its own field and other named colours in a map, so setting, reading and
 * presence checks test for kMainColor first.
 */
#include "engine/render/material.h"

namespace engine {

void Material::SetColor(std::string_view property, Color c) {
  if (property == kMainColor) {
    color = c;
    return;
  }
  // The map's std::less<> comparator accepts a string_view directly, so a std::string is built
  // just for a new key.
  auto it = colors_.find(property);
  if (it != colors_.end())
    it->second = c;
  else
    colors_.emplace(std::string(property), c);
}

Color Material::GetColor(std::string_view property, Color fallback) const {
  if (property == kMainColor) return color;
  auto it = colors_.find(property);
  return it == colors_.end() ? fallback : it->second;
}

bool Material::HasProperty(std::string_view property) const {
  return property == kMainColor || colors_.find(property) != colors_.end();
}

std::shared_ptr<Material> Material::Sky(Color top, Color horizon) {
  auto m = std::make_shared<Material>(top, "Sky");
  m->SetColor(kSkyTopColor, top);
  m->SetColor(kSkyHorizonColor, horizon);
  m->lit = false;
  m->receivesFog = false;
  return m;
}

}  // namespace engine
