#pragma once
// Values kept masked in memory, so a memory scanner looking for the number the player sees (a
// coin count, a level) does not find it. Each value has its own random key; the mask is a plain
// reversible XOR, enough to defeat a search for the value, not a determined attacker.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace engine::storage {

namespace detail {
// A fresh random 64-bit key (a per-process seeded generator; not for cryptography).
std::uint64_t NextMaskKey();
// XORs `bytes` with the key stream of `key` (the same call masks and unmasks).
void ApplyMask(std::uint64_t key, unsigned char* bytes, std::size_t size);
}  // namespace detail

// A trivially copyable value (int, float, 64-bit integer, bool) held masked.
template <class T>
  requires std::is_trivially_copyable_v<T>
class ObscuredValue {
 public:
  ObscuredValue() : ObscuredValue(T{}) {}
  ObscuredValue(T value) : key_(detail::NextMaskKey()) { Set(value); }  // NOLINT: converts like T
  ObscuredValue(const ObscuredValue& o) : ObscuredValue(o.Get()) {}
  ObscuredValue& operator=(const ObscuredValue& o) {
    Set(o.Get());
    return *this;
  }
  ObscuredValue& operator=(T value) {
    Set(value);
    return *this;
  }

  // The plain value.
  T Get() const {
    std::array<unsigned char, sizeof(T)> plain = masked_;
    detail::ApplyMask(key_, plain.data(), plain.size());
    T value;
    std::memcpy(&value, plain.data(), sizeof(T));
    return value;
  }
  operator T() const { return Get(); }  // NOLINT: reads like T
  // Stores `value` under a new key, so equal values do not leave equal bytes behind.
  void Set(T value) {
    key_ = detail::NextMaskKey();
    std::memcpy(masked_.data(), &value, sizeof(T));
    detail::ApplyMask(key_, masked_.data(), masked_.size());
  }

 private:
  std::uint64_t key_;
  std::array<unsigned char, sizeof(T)> masked_{};
};

// A string held masked.
class ObscuredString {
 public:
  ObscuredString() : ObscuredString(std::string_view()) {}
  ObscuredString(std::string_view value) { Set(value); }  // NOLINT: converts like a string
  ObscuredString(const ObscuredString& o) : ObscuredString(o.Get()) {}
  ObscuredString& operator=(const ObscuredString& o) {
    Set(o.Get());
    return *this;
  }

  // The plain text.
  std::string Get() const {
    std::string plain = masked_;
    detail::ApplyMask(key_, reinterpret_cast<unsigned char*>(plain.data()), plain.size());
    return plain;
  }
  operator std::string() const { return Get(); }  // NOLINT: reads like a string
  // Stores `value` under a new key.
  void Set(std::string_view value) {
    key_ = detail::NextMaskKey();
    masked_.assign(value.data(), value.size());
    detail::ApplyMask(key_, reinterpret_cast<unsigned char*>(masked_.data()), masked_.size());
  }

 private:
  std::uint64_t key_ = 0;
  std::string masked_;
};

}  // namespace engine::storage
