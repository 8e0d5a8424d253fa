#pragma once
// SHA-256, for deriving identifiers that must not reveal what they were made from.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The 32-byte SHA-256 digest of `data`.
std::array<std::uint8_t, 32> Sha256(std::string_view data);
// The SHA-256 digest of `data` as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view data);

}  // namespace engine
