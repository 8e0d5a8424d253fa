#include "engine/render/text_rects.h"

#include <algorithm>
#include <limits>

namespace engine {

namespace {
// Below this opacity a glyph (or a cover) is taken as not there / not hiding.
constexpr float kSeenAlpha = 0.02f;
constexpr float kOpaqueAlpha = 0.95f;

struct Box {
  float x0 = std::numeric_limits<float>::max(), y0 = std::numeric_limits<float>::max();
  float x1 = std::numeric_limits<float>::lowest(), y1 = std::numeric_limits<float>::lowest();
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  void Add(float x, float y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  void Clip(const PixelRect& c) {
    x0 = std::max(x0, static_cast<float>(c.x));
    y0 = std::max(y0, static_cast<float>(c.y));
    x1 = std::min(x1, static_cast<float>(c.x + c.width));
    y1 = std::min(y1, static_cast<float>(c.y + c.height));
  }
  bool Contains(const Box& o) const { return x0 <= o.x0 && y0 <= o.y0 && x1 >= o.x1 && y1 >= o.y1; }
};

// The box of the vertices of `cmd` with at least `alpha` opacity, clipped.
Box BoxOf(const FrameData& frame, const DrawCommand& cmd, float alpha) {
  Box b;
  for (std::uint32_t i = cmd.first; i < cmd.first + cmd.count && i < frame.uiVertices.size(); ++i) {
    const UiVertex& v = frame.uiVertices[i];
    if (v.color.a >= alpha) b.Add(v.x, v.y);
  }
  if (cmd.clipped) b.Clip(cmd.clip);
  return b;
}
// True when a plain, opaque rectangle drawn after command `after` covers `area` whole.
bool Hidden(const FrameData& frame, std::size_t after, const Box& area) {
  for (std::size_t i = after + 1; i < frame.commands.size(); ++i) {
    const DrawCommand& cmd = frame.commands[i];
    if (cmd.kind != DrawKind::UiQuads || cmd.texture != 0 || !dynamic_cast<const Image*>(cmd.source)) continue;
    Box cover = BoxOf(frame, cmd, kOpaqueAlpha);
    if (!cover.empty() && cover.Contains(area)) return true;
  }
  return false;
}
}  // namespace

std::vector<TextRect> VisibleTextRects(const FrameData& frame) {
  std::vector<TextRect> out;
  for (std::size_t i = 0; i < frame.commands.size(); ++i) {
    const DrawCommand& cmd = frame.commands[i];
    if (cmd.kind != DrawKind::UiQuads) continue;
    const auto* text = dynamic_cast<const Text*>(cmd.source);
    if (!text) continue;
    Box b = BoxOf(frame, cmd, kSeenAlpha);
    if (b.empty()) continue;
    out.push_back({text, b.x0, b.y0, b.x1, b.y1, i});
  }
  // Drop the texts a later plain, opaque rectangle hides whole (a panel's background over a
  // panel below it).
  std::erase_if(out, [&](const TextRect& r) { return Hidden(frame, r.command, {r.x0, r.y0, r.x1, r.y1}); });
  return out;
}

std::vector<std::pair<TextRect, TextRect>> OverlappingTexts(const FrameData& frame) {
  std::vector<TextRect> rects = VisibleTextRects(frame);
  std::vector<std::pair<TextRect, TextRect>> out;
  for (std::size_t i = 0; i < rects.size(); ++i)
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      const TextRect &a = rects[i], &b = rects[j];
      if (!a.Overlaps(b)) continue;
      Box shared{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
      if (!Hidden(frame, a.command, shared)) out.emplace_back(a, b);
    }
  return out;
}

}  // namespace engine
