#include "game/ui/kilo_formatter.h"

namespace Game::Scripts {
namespace {

// Thousands grouping with full stops: 9999 -> "9.999".
std::string Grouped(std::uint64_t magnitude) {
  std::string digits = std::to_string(magnitude);
  std::string out;
  int lead = static_cast<int>(digits.size() % 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (static_cast<int>(i) - lead) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// The magnitude in its tier with one decimal cut towards zero, the decimal left out when it is 0.
std::string Abbreviated(std::uint64_t magnitude) {
  struct Tier {
    std::uint64_t from;
    const char* suffix;
  };
  static constexpr Tier kTiers[] = {
      {1000000000000ULL, "T"}, {1000000000ULL, "B"}, {1000000ULL, "M"}, {1000ULL, "K"}};
  for (const Tier& t : kTiers) {
    if (magnitude < t.from && t.from != 1000ULL) continue;
    std::uint64_t tenths = magnitude / (t.from / 10);
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text + t.suffix;
  }
  return {};
}

}  // namespace

std::string KiloFormatter::KiloFormat(int num) {
  // Negative values go through 64 bits, where the magnitude of the most negative int fits.
  return KiloFormat(static_cast<std::int64_t>(num));
}

std::string KiloFormatter::KiloFormat(std::int64_t num) {
  const bool negative = num < 0;
  // Negated in unsigned arithmetic, so the most negative value has its magnitude too.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(num) : static_cast<std::uint64_t>(num);
  std::string text = magnitude >= 10000 ? Abbreviated(magnitude) : Grouped(magnitude);
  return negative ? "-" + text : text;
}

}  // namespace Game::Scripts
