#pragma once
// The kind of surface a material is: the renderer adds the light procedural detail of that kind
// (grain, patches, mortar, fibres, edges) over its colour, so no large area is one flat colour.

#include <cstdint>

namespace engine {

enum class Surface : std::uint8_t {
  Plain,      // the colour as it is
  Asphalt,    // fine grain and worn patches, in world space
  Grass,      // patches of lighter and drier grass
  Dirt,       // blotches and grit
  Brick,      // baked clay with darker edges, per object
  Cardboard,  // fibres and darker folded edges, per object
  Plaster,    // a soft uneven wall
  Roof,       // rows of tiles
  Wood,       // grain along the object's height
  Leaves,     // clusters of light and shade
  Metal,      // faint brushing
};

}  // namespace engine
