/*
 * Turns styled text runs into textured quads placed in a box, with the glyph pictures cached in
 * one atlas. Layout decodes the runs, looks up the glyphs, breaks the items into lines and then
 * places them with y going up from the box's lower edge. Glyphs are rasterised and packed on first
 * use. When the atlas fills up it is emptied, so texture coordinates handed out earlier no longer
 * hold.
 */
#include "engine/render/text_layout.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"

namespace engine {

// A malformed sequence yields U+FFFD and decoding resumes one byte later, so it cannot swallow a
// valid character that follows.
void DecodeUtf8(const std::string& text, std::vector<char32_t>& out) {
  out.clear();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = s[i];
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    // Strips the length bits from the lead byte: C3 A9 starts with 3, then (3 << 6) | 0x29 gives
    // 0xE9.
    char32_t cp = extra == 0 ? c : extra > 0 ? static_cast<char32_t>(c & (0x3F >> extra)) : 0;
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < n;
    for (int k = 1; ok && k <= extra; ++k) {
      unsigned char cc = s[i + static_cast<std::size_t>(k)];
      if ((cc & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp > 0x10FFFF) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
}

GlyphAtlas::GlyphAtlas(int size) : size_(std::clamp(size, 64, 4096)) {
  // The colour bytes stay white for good; only alpha carries glyph coverage.
  pixels_.assign(static_cast<std::size_t>(size_) * static_cast<std::size_t>(size_) * 4, 255);
  Reset();
}

// Frees the whole atlas, which also invalidates the pointers returned by Find.
void GlyphAtlas::Reset() {
  glyphs_.clear();
  ++generation_;
  for (std::size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 0;
  shelfX_ = shelfY_ = 1;
  shelfHeight_ = 0;
  dirty_ = true;
}

bool GlyphAtlas::LoadFonts(const std::filesystem::path& regular, const std::filesystem::path& bold,
                           std::string* error) {
  // Cached glyphs belong to the old faces.
  Reset();
  if (!regular_.Load(regular, error)) return false;
  std::string boldError;
  if (!bold_.Load(bold, &boldError)) log::Warning("Text: " + boldError + "; bold text uses the regular face");
  return true;
}

bool GlyphAtlas::Pack(int w, int h, int& x, int& y) {
  // Shelves: rows of glyphs, one pixel apart so filtering never bleeds between neighbours.
  if (w + 2 > size_ || h + 2 > size_) return false;
  // In an atlas 64 wide, glyphs of width 20 land at x 1, 22 and 43; a fourth opens a new shelf
  // below the tallest of them.
  if (shelfX_ + w + 1 > size_) {
    shelfY_ += shelfHeight_ + 1;
    shelfX_ = 1;
    shelfHeight_ = 0;
  }
  if (shelfY_ + h + 1 > size_) return false;
  x = shelfX_;
  y = shelfY_;
  shelfX_ += w + 1;
  shelfHeight_ = std::max(shelfHeight_, h);
  return true;
}

// The result holds until the next Reset, which a later Find can trigger. Null means the glyph does
// not fit even an empty atlas.
const GlyphAtlas::Glyph* GlyphAtlas::Find(bool bold, char32_t codePoint, int pixelSize) {
  // Bold sits in bit 63, the size from bit 32 up, the code point below.
  std::uint64_t key = (static_cast<std::uint64_t>(bold) << 63) | (static_cast<std::uint64_t>(pixelSize) << 32) |
                      static_cast<std::uint64_t>(codePoint);
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return &it->second;
  const Font& font = bold && bold_.loaded() ? bold_ : regular_;
  float scale = font.ScaleForPixelHeight(static_cast<float>(pixelSize));
  Glyph g;
  g.index = font.GlyphIndex(codePoint);
  g.advance = font.Advance(g.index, scale);
  int w = 0, h = 0, xoff = 0, yoff = 0;
  font.Rasterize(g.index, scale, coverage_, w, h, xoff, yoff);
  if (w > 0 && h > 0) {
    int x = 0, y = 0;
    if (!Pack(w, h, x, y)) {
      // Full: start over. Glyphs already placed this frame are looked up again by their callers.
      log::Warning("Text: the glyph atlas is full; it is rebuilt");
      Reset();
      if (!Pack(w, h, x, y)) return nullptr;
    }
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col)
        pixels_[((static_cast<std::size_t>(y + row)) * static_cast<std::size_t>(size_) + static_cast<std::size_t>(x + col)) * 4 + 3] =
            coverage_[static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(col)];
    float inv = 1.0f / static_cast<float>(size_);
    g.x0 = static_cast<float>(xoff);
    g.x1 = static_cast<float>(xoff + w);
    // Flips to y up: yoff -12 and height 14 give y1 = 12 and y0 = -2.
    g.y1 = static_cast<float>(-yoff);
    g.y0 = static_cast<float>(-yoff - h);
    g.u0 = static_cast<float>(x) * inv;
    g.u1 = static_cast<float>(x + w) * inv;
    g.v0 = static_cast<float>(y) * inv;
    g.v1 = static_cast<float>(y + h) * inv;
    dirty_ = true;
  }
  return &glyphs_.emplace(key, g).first->second;
}

int GlyphAtlas::Layout(const std::vector<TextRun>& runs, const TextBox& box, std::vector<GlyphQuad>& out,
                       std::vector<LinkCell>* linkCells) {
  out.clear();
  if (linkCells) linkCells->clear();
  if (!hasFonts()) return 0;
  int pixelSize = std::clamp(static_cast<int>(std::lround(box.pixelSize)), 1, 512);
  float scale = regular_.ScaleForPixelHeight(static_cast<float>(pixelSize));
  // The regular face sets the line metrics for bold text too, so a mixed line shares one baseline.
  float ascent = static_cast<float>(regular_.ascent()) * scale;
  float descent = static_cast<float>(regular_.descent()) * scale;
  float lineHeight = (ascent - descent + static_cast<float>(regular_.lineGap()) * scale) * box.lineSpacing;

  // Flatten the runs into styled code points with their advances.
  items_.clear();
  std::vector<char32_t>& cps = decoded_;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const TextRun& run = runs[r];
    DecodeUtf8(run.text, cps);
    for (char32_t cp : cps) {
      float advance = 0;
      if (cp != U'\n') {
        const Glyph* g = Find(run.bold, cp, pixelSize);
        advance = g ? g->advance : 0;
        // Kerning goes into the second glyph's advance, and only between neighbours of equal
        // weight with no line break between them.
        if (!items_.empty() && items_.back().bold == run.bold && items_.back().codePoint != U'\n' && g) {
          const Font& font = run.bold && bold_.loaded() ? bold_ : regular_;
          advance += font.Kerning(font.GlyphIndex(items_.back().codePoint), g->index, scale);
        }
      }
      items_.push_back({cp, run.bold, run.color, advance, r});
    }
  }

  // Break into lines: [begin, end) ranges of items, trailing blanks left out.
  lines_.clear();
  std::size_t begin = 0, lastSpace = SIZE_MAX;
  float width = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    if (it.codePoint == U'\n') {
      lines_.push_back({begin, i});
      begin = i + 1;
      width = 0;
      lastSpace = SIZE_MAX;
      continue;
    }
    if (it.codePoint == U' ') lastSpace = i;
    // With advances of 10 and a width of 60, "one two" overflows at its last letter: the line ends
    // at the blank and the next starts with width 30. A word with no blank before it on the line
    // is not split.
    if (box.wrap && it.codePoint != U' ' && width + it.advance > box.width && lastSpace != SIZE_MAX &&
        lastSpace >= begin) {
      lines_.push_back({begin, lastSpace});
      begin = lastSpace + 1;
      lastSpace = SIZE_MAX;
      width = 0;
      for (std::size_t k = begin; k <= i; ++k) width += items_[k].advance;
      continue;
    }
    width += it.advance;
  }
  // Added even for empty text, so there is at least one line.
  lines_.push_back({begin, items_.size()});

  float blockHeight = lineHeight * static_cast<float>(lines_.size() - 1) + (ascent - descent);
  // Value 5 gives row 1 and column 2: middle, right-aligned.
  int row = static_cast<int>(box.alignment) / 3, column = static_cast<int>(box.alignment) % 3;
  float top = row == 0 ? box.height : row == 1 ? (box.height + blockHeight) * 0.5f : blockHeight;
  float baseline = top - ascent;
  for (auto [b, e] : lines_) {
    while (e > b && items_[e - 1].codePoint == U' ') --e;
    float lineWidth = 0;
    for (std::size_t k = b; k < e; ++k) lineWidth += items_[k].advance;
    // Negative for a centred line wider than the box, so it runs past both sides equally.
    float pen = column == 0 ? 0.0f : column == 1 ? (box.width - lineWidth) * 0.5f : box.width - lineWidth;
    for (std::size_t k = b; k < e; ++k) {
      const Item& it = items_[k];
      pen += it.advance;
      // Blanks inside a link get a cell too, so it can be hit between words.
      if (linkCells && !runs[it.run].link.empty())
        linkCells->push_back({pen - it.advance, baseline + descent, pen, baseline + ascent, it.run});
      // Looked up again, since a rebuild in the meantime may have moved the glyph.
      const Glyph* g = Find(it.bold, it.codePoint, pixelSize);
      if (!g || g->x1 <= g->x0) continue;
      // The kerning belongs before the glyph: place it at the pen minus its own advance.
      float x = std::round(pen - g->advance);
      float y = std::round(baseline);
      // v grows downward in the atlas, so the quad's lower edge takes v1.
      out.push_back({x + g->x0, y + g->y0, x + g->x1, y + g->y1, g->u0, g->v1, g->u1, g->v0, it.color});
    }
    baseline -= lineHeight;
  }
  return static_cast<int>(lines_.size());
}

}  // namespace engine
