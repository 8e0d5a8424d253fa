/*
 * Checks that records which list their members in SerialMembers survive a trip through ToJson and
 * FromJson, and that bad values or bad text give an exact error. Sample builds one filled record
 * that the round-trip and non-finite tests share; each call returns a fresh copy, so a test may
 * alter its own. Successful cases compare the written text first and then read it back, while
 * failing ones check the Result's error text, which starts with the path to the offending member.
 */
#include "engine/serial/record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine::serial {
namespace {

// The one-byte underlying type sets the accepted range when reading: Done is written as the number
// 1, and 256 is refused as out of range.
enum class Status : std::uint8_t { Open = 0, Done = 1 };

struct Attempt {
  double seconds = 0;
  bool won = false;
  // Pairs each JSON name with a pointer to member. The names and their order here fix the written
  // text, so changing either breaks the exact comparisons below.
  static constexpr auto SerialMembers() {
    return Members(Member("seconds", &Attempt::seconds), Member("won", &Attempt::won));
  }
};

// Members declared in an order unlike their names', to show the written order is the declared one.
struct Progress {
  std::int64_t zeta = 0;
  std::string alpha;
  Status status = Status::Open;
  float ratio = 0;
  std::uint64_t big = 0;
  std::vector<Attempt> attempts;
  std::map<std::string, int> counts;
  std::unordered_map<std::string, std::vector<std::string>> tags;
  std::optional<Attempt> best;
  // Stays empty in Sample, so the written text must show an explicit null, which reads back as
  // empty.
  std::optional<int> missing;
  static constexpr auto SerialMembers() {
    return Members(Member("zeta", &Progress::zeta), Member("alpha", &Progress::alpha),
                   Member("status", &Progress::status), Member("ratio", &Progress::ratio),
                   Member("big", &Progress::big), Member("attempts", &Progress::attempts),
                   Member("counts", &Progress::counts), Member("tags", &Progress::tags),
                   Member("best", &Progress::best), Member("missing", &Progress::missing));
  }
};

// Picks values at the edges: the lowest int64, the highest uint64, a string with quotes, and map
// entries listed out of key order.
Progress Sample() {
  Progress p;
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal that
  // could then be negated.
  p.zeta = -9223372036854775807 - 1;
  p.alpha = "Level \"3\"";
  p.status = Status::Done;
  p.ratio = 0.1f;
  p.big = 18446744073709551615u;
  p.attempts = {{12.5, false}, {0.1, true}};
  p.counts = {{"b", 2}, {"a", 1}};
  p.tags = {{"z", {"x"}}, {"m", {}}, {"c", {"p", "q"}}};
  p.best = Attempt{0.1, true};
  return p;
}

TEST(RecordTest, WritesCompactInDeclarationOrderAndReadsBackTheSameRecord) {
  Result<std::string> text = ToJson(Sample());
  ASSERT_TRUE(text.ok()) << text.ErrorText();
  // Both maps come out sorted by key, the unordered one too: tags entered as z, m, c are written
  // c, m, z. Without that order the text could not be compared exactly. The float ratio appears as
  // 0.1, not as its widened double value 0.10000000149011612.
  EXPECT_EQ(text.value,
            R"({"zeta":-9223372036854775808,"alpha":"Level \"3\"","status":1,"ratio":0.1,)"
            R"("big":18446744073709551615,"attempts":[{"seconds":12.5,"won":false},{"seconds":0.1,"won":true}],)"
            R"("counts":{"a":1,"b":2},"tags":{"c":["p","q"],"m":[],"z":["x"]},"best":{"seconds":0.1,"won":true},)"
            R"("missing":null})");

  Result<Progress> back = FromJson<Progress>(text.value);
  ASSERT_TRUE(back.ok()) << back.ErrorText();
  const Progress& p = back.value;
  EXPECT_EQ(p.zeta, Sample().zeta);
  EXPECT_EQ(p.alpha, Sample().alpha);
  EXPECT_EQ(p.status, Status::Done);
  EXPECT_EQ(p.ratio, 0.1f);
  EXPECT_EQ(p.big, Sample().big);
  // Must stop the test on a mismatch, because the next lines index element 1.
  ASSERT_EQ(p.attempts.size(), 2u);
  EXPECT_EQ(p.attempts[1].seconds, 0.1);
  EXPECT_TRUE(p.attempts[1].won);
  EXPECT_EQ(p.counts, Sample().counts);
  EXPECT_EQ(p.tags, Sample().tags);
  ASSERT_TRUE(p.best.has_value());
  EXPECT_EQ(p.best->seconds, 0.1);
  EXPECT_FALSE(p.missing.has_value());
  EXPECT_EQ(ToJson(p).value, text.value);  // and writes the same text again
}

TEST(RecordTest, DoublesReadBackToTheSameBits) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {1e-300, "1.0e-300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5.0e-324"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},  // always visibly a double
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345680.0, "123456789012345680.0"},
      {1e21, "1.0e+21"},
  };
  for (const Case& c : cases) {
    Result<std::string> text = ToJson(c.value);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value, c.text);
    Result<double> back = FromJson<double>(text.value);
    ASSERT_TRUE(back.ok()) << c.text;
    // Compares bits because == treats -0.0 and 0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.value), std::bit_cast<std::uint64_t>(c.value)) << c.text;
  }
  // Floats need their own pass at the extremes: 1e-45f is the smallest subnormal, and 16777217.0f
  // already rounds to 16777216 when compiled.
  for (float f : {0.1f, 1e-45f, std::numeric_limits<float>::max(), 16777217.0f, -3.4028e38f}) {
    Result<float> back = FromJson<float>(ToJson(f).value);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.value), std::bit_cast<std::uint32_t>(f)) << ToJson(f).value;
  }
}

TEST(RecordTest, NanAndInfinitiesAreRefusedWithTheMembersPath) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    Progress p = Sample();
    p.attempts[1].seconds = bad;
    Result<std::string> text = ToJson(p);
    EXPECT_FALSE(text.ok());
    // A failure deep inside the record must leave no partial text behind.
    EXPECT_EQ(text.value, "");
    EXPECT_EQ(text.ErrorText(), "attempts[1].seconds: not a finite number (NaN and infinities have no JSON form)");
  }
  EXPECT_FALSE(ToJson(std::numeric_limits<float>::quiet_NaN()).ok());
  EXPECT_FALSE(FromJson<double>("1e999").ok());
  // 1e39 fits a double but not a float, so the range check has to follow the target type.
  EXPECT_EQ(FromJson<float>("1e39").ErrorText(), "number out of range");
  EXPECT_EQ(FromJson<float>("3.4028235677973366e38").ErrorText(), "number out of range");  // rounds to inf
  // Just below the midpoint between the largest float and 2^128, so it rounds down to the largest
  // float instead of overflowing.
  EXPECT_EQ(FromJson<float>("3.4028235677973362e38").value, std::numeric_limits<float>::max());
}

TEST(RecordTest, StringsAreEscapedAndValidUtf8IsKept) {
  struct Case {
    std::string value;
    std::string text;
  };
  // The control-character case passes a length of 4, since its leading zero byte would otherwise
  // end the string at once. The slash and byte 0x7F are written unescaped.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"Straße ✓ 🚚", "\"Straße ✓ 🚚\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToJson(c.value).value, c.text);
    Result<std::string> back = FromJson<std::string>(c.text);
    ASSERT_TRUE(back.ok()) << back.ErrorText();
    EXPECT_EQ(back.value, c.value);
  }
  // Bytes outside valid UTF-8 (a lone continuation, a cut sequence, an overlong form, a surrogate)
  // would make the whole text unreadable; each becomes U+FFFD and the rest is kept.
  const Case broken[] = {
      {"a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"a\xE2\x9C", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // Replacement goes byte by byte, not once per broken sequence: the cut E2 9C yields two U+FFFD
  // and the surrogate ED A0 80 yields three.
  for (const Case& c : broken) {
    Result<std::string> text = ToJson(c.value);
    EXPECT_EQ(text.value, c.text);
    // Only readability is checked, as the replaced bytes cannot be recovered.
    EXPECT_TRUE(FromJson<std::string>(text.value).ok());
  }
}

TEST(RecordTest, ReadingKeepsDefaultsForMissingMembersAndNamesWhatIsWrong) {
  // The unknown member is skipped along with its array, and zeta, absent from the text, keeps its
  // initial 0.
  Result<Progress> partial = FromJson<Progress>(R"({"alpha":"x","unknown":[1,2],"missing":7})");
  ASSERT_TRUE(partial.ok());
  EXPECT_EQ(partial.value.alpha, "x");
  EXPECT_EQ(partial.value.zeta, 0);
  EXPECT_EQ(partial.value.missing, 7);

  struct Case {
    const char* text;
    const char* error;
  };
  // Paths join members with dots, add indices in brackets and use map keys like member names, as
  // in tags.k[0]; an error at the top level has no path. In the attempts case the integer 1 is
  // accepted for a double, so the error names element 1, not element 0.
  const Case cases[] = {
      {R"({"zeta":"1"})", "zeta: expected an integer, got string"},
      {R"({"zeta":1.5})", "zeta: expected an integer, got number"},
      {R"({"zeta":9223372036854775808})", "zeta: 9223372036854775808 is out of range for this integer"},
      {R"({"big":-1})", "big: -1 is out of range for this integer"},
      {R"({"status":256})", "status: 256 is out of range for this integer"},
      {R"({"attempts":[{"seconds":1},{"seconds":true}]})", "attempts[1].seconds: expected a number, got bool"},
      {R"({"attempts":{}})", "attempts: expected an array, got object"},
      {R"({"counts":{"a":1,"b":null}})", "counts.b: expected an integer, got null"},
      {R"({"tags":{"k":[1]}})", "tags.k[0]: expected a string, got integer"},
      {R"({"best":{"won":1}})", "best.won: expected bool, got integer"},
      {R"([1])", "expected an object, got array"},
  };
  for (const Case& c : cases) EXPECT_EQ(FromJson<Progress>(c.text).ErrorText(), c.error) << c.text;

  // Covers empty text, an unclosed object, text after the value and an invalid UTF-8 byte, which
  // reading refuses although writing replaces it.
  for (const char* malformed : {"", "{", R"({"alpha":"x"} trailing)", "{\"alpha\":\"\x80\"}"}) {
    Result<Progress> r = FromJson<Progress>(malformed);
    EXPECT_FALSE(r.ok()) << malformed;
    // Matches only up to the column, leaving the exact position and the parser's wording free to
    // change.
    EXPECT_NE(r.ErrorText().find("malformed JSON at line 1, column "), std::string::npos) << r.ErrorText();
  }
}

}  // namespace
}  // namespace engine::serial
