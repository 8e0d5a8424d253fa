#pragma once
// Text for the UI: glyphs rasterised once per font, size and code point into one atlas picture,
// and the layout of rich-text runs inside a rectangle (line breaks, word wrapping, alignment).

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/font.h"
#include "engine/ui/graphic.h"

namespace engine {

// One glyph placed in a text box: corners in box pixels (origin bottom-left, y up) and its
// place in the atlas; (u0, v0) belongs to (x0, y0), v = 0 is the atlas's top row.
struct GlyphQuad {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  Color color;
};

// The box of one character of a link: its advance along its line and the line's height, in box
// pixels like GlyphQuad. Blanks inside a link have cells too, so the whole link can be pressed.
struct LinkCell {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::size_t run = 0;  // index into the runs given to Layout
};

struct TextBox {
  float width = 0, height = 0;  // pixels
  float pixelSize = 32;         // glyph height in pixels
  float lineSpacing = 1.0f;     // multiple of the font's line height
  TextAnchor alignment = TextAnchor::MiddleCenter;
  bool wrap = true;             // break lines at spaces to stay inside the width
};

class GlyphAtlas {
 public:
  // An atlas of size x size pixels.
  explicit GlyphAtlas(int size = 1024);

  // Loads the regular and bold faces; false and `error` when the regular one fails (a missing
  // bold face falls back to the regular one).
  bool LoadFonts(const std::filesystem::path& regular, const std::filesystem::path& bold, std::string* error);
  bool hasFonts() const { return regular_.loaded(); }

  // Lays out `runs` in `box`; replaces `out` with the glyph quads (and `linkCells`, when given,
  // with the cells of the characters of runs that have a link) and returns the number of lines.
  int Layout(const std::vector<TextRun>& runs, const TextBox& box, std::vector<GlyphQuad>& out,
             std::vector<LinkCell>* linkCells = nullptr);

  // The atlas as RGBA8 (white, coverage in alpha), rows top first.
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  int size() const { return size_; }
  // True when glyphs were added since MarkUploaded.
  bool dirty() const { return dirty_; }
  void MarkUploaded() { dirty_ = false; }
  std::size_t glyphCount() const { return glyphs_.size(); }
  // Counts rebuilds of a full atlas; quads made before a rebuild point at stale places.
  std::uint32_t generation() const { return generation_; }

 private:
  struct Glyph {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // offsets from the pen on the baseline, y up, pixels
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    float advance = 0;
    int index = 0;
  };
  struct Item {
    char32_t codePoint;
    bool bold;
    Color color;
    float advance;  // pixels, kerning with the previous item included
    std::size_t run;
  };
  const Glyph* Find(bool bold, char32_t codePoint, int pixelSize);
  bool Pack(int w, int h, int& x, int& y);
  void Reset();

  int size_;
  Font regular_, bold_;
  std::vector<std::uint8_t> pixels_;
  std::unordered_map<std::uint64_t, Glyph> glyphs_;
  int shelfX_ = 1, shelfY_ = 1, shelfHeight_ = 0;
  bool dirty_ = true;
  std::uint32_t generation_ = 0;
  std::vector<Item> items_;          // reused between calls
  std::vector<char32_t> decoded_;
  std::vector<std::pair<std::size_t, std::size_t>> lines_;
  std::vector<std::uint8_t> coverage_;
};

// Decodes UTF-8; malformed bytes come out as U+FFFD.
void DecodeUtf8(const std::string& text, std::vector<char32_t>& out);

}  // namespace engine
