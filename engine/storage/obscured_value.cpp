#include "engine/storage/obscured_value.h"

#include <random>

namespace engine::storage::detail {

namespace {
std::uint64_t SplitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

std::uint64_t NextMaskKey() {
  // Main thread only like the rest of the game, but cheap to keep per thread.
  thread_local std::uint64_t state = (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
  std::uint64_t key = SplitMix(state);
  return key ? key : 0x5DEECE66Dull;  // a zero key would leave the bytes plain
}

void ApplyMask(std::uint64_t key, unsigned char* bytes, std::size_t size) {
  std::uint64_t stream = key;
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 8 == 0 && i > 0) stream = SplitMix(stream);
    bytes[i] ^= static_cast<unsigned char>(stream >> (8 * (i % 8)));
  }
}

}  // namespace engine::storage::detail
