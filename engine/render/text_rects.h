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
  // True when the two boxes share some area (boxes that only touch do not).
  bool Overlaps(const TextRect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The texts of `frame` a player can see, in draw order: glyphs with some opacity, inside their
// clip, and not wholly under a plain, opaque rectangle drawn after them.
std::vector<TextRect> VisibleTextRects(const FrameData& frame);

// Every pair of `rects` whose boxes overlap, earlier first in each pair.
std::vector<std::pair<TextRect, TextRect>> OverlappingTexts(const std::vector<TextRect>& rects);

}  // namespace engine
