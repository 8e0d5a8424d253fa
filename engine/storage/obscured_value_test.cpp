/*
 * Checks that masked numbers and strings read back exactly, and that an integer's plain bytes do
 * not appear in the object holding it. A helper scans the holder's raw bytes; assignment and
 * copying are checked through the values read afterwards.
 */
#include "engine/storage/obscured_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace engine::storage {
namespace {

// True when the plain bytes of `value` appear anywhere inside `holder`.
template <class H, class T>
bool HoldsPlainBytes(const H& holder, const T& value) {
  const auto* h = reinterpret_cast<const unsigned char*>(&holder);
  // Tries every byte offset of the object itself, key and padding included, but no heap memory it
  // points to. A very short value could match the random key by chance.
  for (std::size_t i = 0; i + sizeof(T) <= sizeof(H); ++i)
    if (std::memcmp(h + i, &value, sizeof(T)) == 0) return true;
  return false;
}

TEST(ObscuredValueTest, ReadsBackWhatWasStoredWithoutHoldingItPlain) {
  for (int v : {123456789, -987654, 2147483647}) {
    ObscuredValue<int> o(v);
    EXPECT_EQ(o.Get(), v);
    EXPECT_FALSE(HoldsPlainBytes(o, v)) << v;
  }
  ObscuredValue<std::int64_t> big(INT64_C(9000000000123));
  EXPECT_EQ(big.Get(), INT64_C(9000000000123));
  EXPECT_FALSE(HoldsPlainBytes(big, INT64_C(9000000000123)));
  ObscuredValue<float> f(3.25f);
  EXPECT_EQ(f.Get(), 3.25f);
  ObscuredValue<bool> b(true);
  EXPECT_TRUE(b.Get());
  b = false;
  EXPECT_FALSE(b.Get());

  ObscuredValue<int> copy = ObscuredValue<int>(77);
  // Unmasks 78 from the temporary and masks it again under a new key.
  copy = ObscuredValue<int>(78);
  EXPECT_EQ(copy.Get(), 78);
}

TEST(ObscuredValueTest, StringsReadBackAndCopiesAreIndependent) {
  ObscuredString s(std::string("{\"_list\":[1,2,3]} and then some longer text"));
  EXPECT_EQ(s.Get(), "{\"_list\":[1,2,3]} and then some longer text");
  ObscuredString empty;
  EXPECT_EQ(empty.Get(), "");
  ObscuredString copy = s;
  EXPECT_EQ(copy.Get(), s.Get());
  // Set replaces only this object's key and bytes, so `s` must still unmask with its own.
  copy.Set("other");
  EXPECT_EQ(copy.Get(), "other");
  EXPECT_EQ(s.Get(), "{\"_list\":[1,2,3]} and then some longer text");
}

}  // namespace
}  // namespace engine::storage
