#pragma once
// Drawable UI elements: images (a colour and an optional picture) and texts.

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/sprite.h"

namespace engine {

class Graphic : public Component {
 public:
  Color color = Color::white();
  // Whether the pointer can hit this graphic.
  bool raycastTarget = true;
  // A multiplier applied on top of color (button state tints); white by default.
  Color tint = Color::white();
  // Whether rectangle masks above it clip it (rect_mask.h).
  bool maskable = true;

  Color drawColor() const { return color * tint; }
  RectTransform* rectTransform() const { return GetComponent<RectTransform>(); }

 protected:
  void Awake() override;
};

class Image : public Graphic {
 public:
  // The picture; none draws a plain coloured rectangle.
  Sprite sprite;
  bool preserveAspect = false;
};

enum class TextAnchor {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};

enum class FontStyle { Normal, Bold };

// What a line wider than the text's rectangle does.
enum class HorizontalWrapMode {
  Wrap,      // breaks at spaces to stay inside the width (a single longer word still runs past)
  Overflow,  // runs past the sides; only line breaks in the text start new lines
};

class Text : public Graphic {
 public:
  std::string text;
  // Glyph height in canvas units.
  float fontSize = 32.0f;
  TextAnchor alignment = TextAnchor::MiddleCenter;
  FontStyle fontStyle = FontStyle::Normal;
  // Whether <b>, <color=#RRGGBB> and <link=ID> tags are interpreted.
  bool richText = true;
  float lineSpacing = 1.0f;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  // A rim drawn around the glyphs so the text reads over any background (the 3D scene): its colour
  // (clear: none) and width in canvas units. It fades with the text.
  Color outlineColor = Color::clear();
  float outlineWidth = 0.0f;
};

// One stretch of text with a single style.
struct TextRun {
  std::string text;
  bool bold = false;
  Color color;
  std::string link = {};  // the id of the link it belongs to; empty outside links
  bool operator==(const TextRun&) const = default;
};

// Splits rich text into runs. Understood: <b>...</b>, <color=#RRGGBB[AA]>...</color> and a few
// colour names (<color=red>), and <link=ID>...</link> (the id may be quoted; an inner link wins).
// A link only marks its text for hit testing and does not change its look. Tags that do not
// parse (an empty link id) or do not close are shown as written.
std::vector<TextRun> ParseRichText(const std::string& text, Color baseColor, bool baseBold);

}  // namespace engine
