#pragma once
// Short texts for coin amounts: 9.999, 12.3K, 3M. Below ten thousand the number is grouped in
// thousands; above, it is cut (never rounded up) to one decimal of the largest tier it reaches.
// Every separator is a full stop, the way the game's coin texts read.

#include <cstdint>
#include <string>

namespace Game::Scripts {

class KiloFormatter {
 public:
  // Tiers K, M, B; any 32-bit value.
  static std::string KiloFormat(int num);
  // Tiers K, M, B, T; any 64-bit value (the most negative one too).
  static std::string KiloFormat(std::int64_t num);
};

}  // namespace Game::Scripts
