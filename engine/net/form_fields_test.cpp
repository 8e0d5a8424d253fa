/*
 * Checks the encoder byte by byte, then whole forms, comparing against literal encoded text so
 * that order, separators and hex case all count.
 */
#include "engine/net/form_fields.h"

#include <gtest/gtest.h>

namespace engine::net {
namespace {

class FormFieldsTest : public ::testing::Test {};

TEST_F(FormFieldsTest, EncodesEveryReservedOrNonAsciiByteAsPercentHex) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"a+b", "a%2Bb"},
      {"a&b=c", "a%26b%3Dc"},
      {"100%", "100%25"},
      {"x/y?z#", "x%2Fy%3Fz%23"},
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr%C3%BC%C3%9Fe"},        // two-byte UTF-8
      {"\xE2\x82\xAC", "%E2%82%AC"},                        // euro sign, three bytes
      {"\xF0\x9F\x9A\x97", "%F0%9F%9A%97"},                 // four bytes
      {"line\r\nnext", "line%0D%0Anext"},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlEncode(c.text), c.encoded) << c.text;
  // The length is given because a plain literal would end at the zero byte, and the test needs
  // that byte to be encoded.
  EXPECT_EQ(UrlEncode(std::string_view("a\0b", 3)), "a%00b");
}

TEST_F(FormFieldsTest, KeepsOrderAndDuplicatesAndEncodesNamesToo) {
  FormFields form;
  // The repeated "z" must not be merged or moved, and the empty value must still leave its name
  // and '=' in the body.
  form.Add("z", "1").Add("a b", "x&y").Add("z", "2").Add("empty", "");
  ASSERT_EQ(form.size(), 4u);
  EXPECT_EQ(form.fields()[1], (FormField{"a b", "x&y"}));
  EXPECT_EQ(form.Encode(), "z=1&a%20b=x%26y&z=2&empty=");
}

TEST_F(FormFieldsTest, EmptyFormEncodesToEmptyBody) {
  EXPECT_EQ(FormFields{}.Encode(), "");
  EXPECT_EQ((FormFields{{"clientApiVersion", "1.2"}}).Encode(), "clientApiVersion=1.2");
}

}  // namespace
}  // namespace engine::net
