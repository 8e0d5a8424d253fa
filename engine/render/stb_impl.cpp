// The one translation unit that compiles the stb libraries. They are built static (file-local),
// so another module that embeds its own copy cannot clash with ours at link time.

#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/core/file_write.h"
#include "engine/render/font.h"
#include "engine/render/image_codec.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wtype-limits"
#pragma GCC diagnostic ignored "-Wcast-function-type"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace engine {

// Rows are stored top first with four bytes a pixel, so in a picture 4 wide, pixel (1, 2) starts
// at byte (2 * 4 + 1) * 4 = 36. Coordinates outside the picture give clear instead of reading past
// the buffer.
Color PixelImage::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return Color::clear();
  const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4];
  return Color::FromBytes(p[0], p[1], p[2], p[3]);
}

bool LoadPicture(const std::filesystem::path& path, PixelImage& out, std::string* error) {
  int w = 0, h = 0, channels = 0;
  // The last argument makes stb expand the pixels to RGBA; channels only receives what the file
  // had.
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
  // out is not touched until decoding has succeeded, so a failed load leaves the caller's picture
  // as it was.
  if (!data) {
    if (error) *error = std::string("cannot read picture ") + path.string() + ": " + stbi_failure_reason();
    return false;
  }
  out.width = w;
  out.height = h;
  out.rgba.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(data);
  return true;
}

bool WritePng(const std::filesystem::path& path, const PixelImage& image, std::string* error) {
  // The encoder reads width * height * 4 bytes, so a shorter buffer is refused: 200 by 100 needs
  // 80000.
  if (image.empty() || image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
    if (error) *error = "there is no picture to write";
    return false;
  }
  // Encoded in memory, then written with every step checked: the library's own file writer
  // ignores a full disk and would leave a cut-off picture behind.
  int length = 0;
  unsigned char* png = stbi_write_png_to_mem(image.rgba.data(), image.width * 4, image.width, image.height, 4, &length);
  if (!png || length <= 0) {
    // The macro is plain free() by default, which accepts null, so both failures share this path.
    STBIW_FREE(png);
    if (error) *error = "cannot encode a PNG for " + path.string();
    return false;
  }
  // Kept in a variable so the buffer is released whether or not the write succeeds.
  bool ok = WriteWholeFile(path, png, static_cast<std::size_t>(length), error);
  STBIW_FREE(png);
  return ok;
}

// info keeps a pointer into data, so the two live together and data must not change once the font
// is set up.
struct Font::Impl {
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
};

Font::Font() = default;
Font::~Font() = default;

bool Font::Load(const std::filesystem::path& path, std::string* error) {
  // The old font goes first: after a failed load the object is unloaded, not still on the previous
  // face.
  impl_.reset();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open font " + path.string();
    return false;
  }
  auto impl = std::make_unique<Impl>();
  impl->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  int offset = stbtt_GetFontOffsetForIndex(impl->data.data(), 0);
  if (impl->data.empty() || offset < 0 || !stbtt_InitFont(&impl->info, impl->data.data(), offset)) {
    if (error) *error = "not a TrueType font: " + path.string();
    return false;
  }
  // These are unscaled font units, with descent normally below zero; callers multiply them by the
  // scale for their size.
  stbtt_GetFontVMetrics(&impl->info, &ascent_, &descent_, &lineGap_);
  impl_ = std::move(impl);
  return true;
}

bool Font::loaded() const { return impl_ != nullptr; }

// Maps ascent minus descent to the pixel height: 1900 and -500 at 24 pixels give 24 / 2400 = 0.01.
float Font::ScaleForPixelHeight(float pixels) const {
  return impl_ ? stbtt_ScaleForPixelHeight(&impl_->info, pixels) : 0.0f;
}

// 0 is the font's missing-glyph entry, and also the answer when no font is loaded.
int Font::GlyphIndex(char32_t codePoint) const {
  return impl_ ? stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(codePoint)) : 0;
}

float Font::Advance(int glyph, float scale) const {
  if (!impl_) return 0.0f;
  int advance = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(&impl_->info, glyph, &advance, &bearing);
  return static_cast<float>(advance) * scale;
}

// Takes glyph indexes, not code points; a negative result pulls the pair together.
float Font::Kerning(int first, int second, float scale) const {
  return impl_ ? static_cast<float>(stbtt_GetGlyphKernAdvance(&impl_->info, first, second)) * scale : 0.0f;
}

void Font::Rasterize(int glyph, float scale, std::vector<std::uint8_t>& coverage, int& w, int& h, int& xoff,
                     int& yoff) const {
  w = h = xoff = yoff = 0;
  coverage.clear();
  // A blank such as the space leaves size 0 and no coverage, which the atlas takes as nothing to
  // pack.
  if (!impl_ || stbtt_IsGlyphEmpty(&impl_->info, glyph)) return;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // In this box y grows downward from the baseline, so yoff is negative for a glyph that rises
  // above it.
  stbtt_GetGlyphBitmapBox(&impl_->info, glyph, scale, scale, &x0, &y0, &x1, &y1);
  w = x1 - x0;
  h = y1 - y0;
  if (w <= 0 || h <= 0) {
    w = h = 0;
    return;
  }
  xoff = x0;
  yoff = y0;
  coverage.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  // The stride equals w, so the rows are packed without gaps.
  stbtt_MakeGlyphBitmap(&impl_->info, coverage.data(), w, h, w, scale, scale, glyph);
}

}  // namespace engine
