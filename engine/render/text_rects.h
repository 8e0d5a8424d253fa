#pragma once
// Where the UI's texts land on screen, read from a frame's draw list: for layout checks (no two
// captions over each other) and for measuring how their glyphs stand out from what is around them.

#include <vector>

#include "engine/render/render_backend.h"
#include "engine/ui/graphic.h"

namespace engine {

// A drawn text and the box its glyphs cover: screen pixels from the bottom-left, y up, clipped to
// the masks above it.
struct TextRect {
  const Text* text = nullptr;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::size_t command = 0;  // its draw command in the frame: later ones are drawn on top
  // True when the two boxes share some area (boxes that only touch do not).
  bool Overlaps(const TextRect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The texts of `frame` a player can see, in draw order: glyphs with some opacity, inside their
// clip, and not wholly under a plain, opaque rectangle drawn after them.
std::vector<TextRect> VisibleTextRects(const FrameData& frame);

// Every pair of the frame's visible texts drawn over each other, earlier first in each pair: their
// boxes overlap, and no plain, opaque rectangle drawn after the earlier one hides that overlap (a
// rival's row sliding under the player's raised row is not one).
std::vector<std::pair<TextRect, TextRect>> OverlappingTexts(const FrameData& frame);

}  // namespace engine
