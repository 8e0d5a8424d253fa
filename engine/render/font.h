#pragma once
// A TrueType font read into memory, with the few queries text layout needs. Metrics are in the
// font's own units unless a scale (pixels per unit) is given.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Font {
 public:
  Font();
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Reads the font file; false and `error` when it cannot be read or parsed.
  bool Load(const std::filesystem::path& path, std::string* error = nullptr);
  bool loaded() const;
  // Pixels per font unit for glyphs `pixels` high from the lowest descender to the highest ascender.
  float ScaleForPixelHeight(float pixels) const;
  // Vertical metrics in font units: ascent above the baseline (> 0), descent (< 0), line gap.
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }
  int lineGap() const { return lineGap_; }
  // The glyph index of a code point (0 is the missing-glyph box).
  int GlyphIndex(char32_t codePoint) const;
  // Horizontal advance of a glyph in pixels at `scale`.
  float Advance(int glyph, float scale) const;
  // Kerning between two glyphs in pixels at `scale`.
  float Kerning(int first, int second, float scale) const;
  // Draws a glyph's coverage (w * h bytes, rows top first); xoff / yoff place its top-left corner
  // relative to the pen on the baseline, y growing downwards. Empty for blanks.
  void Rasterize(int glyph, float scale, std::vector<std::uint8_t>& coverage, int& w, int& h, int& xoff,
                 int& yoff) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int ascent_ = 0, descent_ = 0, lineGap_ = 0;
};

}  // namespace engine
