#pragma once
// RGBA8 pictures in memory and their PNG files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace engine {

// Rows top first, 4 bytes per pixel (red, green, blue, alpha).
struct PixelImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  bool empty() const { return width <= 0 || height <= 0; }
  // The pixel at column x, row y counted from the top; clear outside the picture.
  Color At(int x, int y) const;
};

// Reads a PNG (or any picture stb_image knows) as RGBA8; false and `error` when it cannot.
bool LoadPicture(const std::filesystem::path& path, PixelImage& out, std::string* error = nullptr);
// Writes the picture as a PNG file; false and `error` when it cannot.
bool WritePng(const std::filesystem::path& path, const PixelImage& image, std::string* error = nullptr);

}  // namespace engine
