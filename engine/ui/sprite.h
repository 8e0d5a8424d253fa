#pragma once
// A picture named by resource path: "Sprites/coin" is <content>/Sprites/coin.png. A picture named
// in a content file is checked when the file loads (a safe path to an existing file); one that
// code builds from a path of its own is checked when it is first drawn.

#include <string>
#include <utility>

namespace engine {

class Sprite {
 public:
  Sprite() = default;
  explicit Sprite(std::string path) : path_(std::move(path)) {}

  // The resource path, without ".png"; empty for no picture.
  const std::string& path() const { return path_; }
  bool empty() const { return path_.empty(); }
  bool operator==(const Sprite&) const = default;

 private:
  std::string path_;
};

}  // namespace engine
