#include "sdk/support/net/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace KelvoUtils {

// Readable failure output: a compact rendering that keeps the integer / double split visible.
void PrintTo(const JsonValue& v, std::ostream* os) {
  // GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace
  // of JsonValue and outside the anonymous one below.
  switch (v.GetType()) {
    case JsonValue::Type::Null: *os << "null"; break;
    case JsonValue::Type::Bool: *os << (v.AsBool() ? "true" : "false"); break;
    // The suffix matters because a stream prints the double 1.0 as plain 1; with it, a mismatch
    // reads as 1i against 1d.
    case JsonValue::Type::Int: *os << v.AsInt() << "i"; break;
    case JsonValue::Type::Double: *os << v.AsDouble() << "d"; break;
    case JsonValue::Type::String: *os << '"' << v.AsString() << '"'; break;
    case JsonValue::Type::List: {
      *os << '[';
      const char* sep = "";
      for (const auto& e : *v.AsList()) {
        *os << sep;
        PrintTo(e, os);
        sep = ",";
      }
      *os << ']';
      break;
    }
    case JsonValue::Type::Dict: {
      *os << '{';
      const char* sep = "";
      for (const auto& [k, e] : *v.AsDict()) {
        *os << sep << '"' << k.view() << "\":";
        PrintTo(e, os);
        sep = ",";
      }
      *os << '}';
      break;
    }
  }
}

namespace {

// Elements convert implicitly, so L({true, nullptr}) holds a bool and a null, while L({}) is an
// empty list and not a list with one null.
JsonValue L(std::initializer_list<JsonValue> items) { return JsonValue(JsonList(items)); }

// Members are set in the order written. That order is part of the expectation, because
// dictionaries with the same members in another order compare unequal.
JsonValue D(std::initializer_list<std::pair<const char*, JsonValue>> members) {
  JsonDict d;
  for (const auto& [k, v] : members) d.Set(k, v);
  return JsonValue(std::move(d));
}

// Fixes the integer kind in expected values: I(1) and JsonValue(1.0) never match.
JsonValue I(std::int64_t i) { return JsonValue(i); }

// The text is only a view, so whatever it points to must outlive the case; the tables here use
// string literals.
struct Case {
  std::string_view text;
  JsonValue expected;
};

class JsonTest : public ::testing::Test {
 protected:
  // The trace names the failing text, since all rows of a table report the same source line. A row
  // that throws leaves only this helper, so the caller's loop goes on with the next row.
  static void ExpectParses(const Case& c) {
    SCOPED_TRACE(testing::Message() << "text: " << c.text);
    // Declared outside the macro, whose statement gets a scope of its own, so that the comparison
    // below can still see it.
    JsonValue got;
    ASSERT_NO_THROW(got = Json::Deserialize(c.text));
    EXPECT_EQ(got, c.expected);
  }
};

// Reads the members both ways: by position, which must follow the text, and by name, where an
// absent name gives a null pointer.
TEST_F(JsonTest, ObjectMembersKeepTheirKindsAndOrder) {
  const JsonValue v = Json::Deserialize(R"({"int": 1, "real": 1.5, "text": "hello", "list": [true, null]})");
  ASSERT_TRUE(v.IsDict());
  const JsonDict& d = *v.AsDict();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d.at(0).first, "int");
  EXPECT_EQ(d.at(1).first, "real");
  EXPECT_EQ(d.at(2).first, "text");
  EXPECT_EQ(d.at(3).first, "list");
  EXPECT_TRUE(v.Find("int")->IsInt());
  EXPECT_EQ(v.Find("int")->AsInt(), 1);
  EXPECT_TRUE(v.Find("real")->IsDouble());
  EXPECT_EQ(v.Find("real")->AsDouble(), 1.5);
  EXPECT_EQ(v.Find("text")->AsString(), "hello");
  EXPECT_EQ(*v.Find("list"), L({true, nullptr}));
  EXPECT_EQ(v.Find("missing"), nullptr);
}

// The dot alone picks the kind: 1e3 is the integer 1000, 1.5e3 the double 1500. An integer form
// must also come out whole, so 100e-2 gives 1 but 15e-1 gives 0. Overflow differs by kind too:
// 1e19 reads as integer 0, while 1.5e400 becomes infinity.
TEST_F(JsonTest, NumbersSplitIntoIntegersAndDoublesOnTheDot) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"2.0", JsonValue(2.0)},
      {"7", I(7)},
      {"-7", I(-7)},
      {"0", I(0)},
      {"0.1", JsonValue(0.1)},
      {"-0.25", JsonValue(-0.25)},
      {"1.5e3", JsonValue(1500.0)},
      {"1.5E-2", JsonValue(0.015)},
      {"1.", JsonValue(1.0)},
      {"-.5", JsonValue(-0.5)},
      // Without a "." even an exponent form stays an integer, when it is whole.
      {"1e3", I(1000)},
      {"100e-2", I(1)},
      {"15e-1", I(0)},
      // Permissive extras of culture-independent parsing: leading zeros and a trailing sign.
      {"007", I(7)},
      {"5-", I(-5)},
      {"2.5-", JsonValue(-2.5)},
      {"9223372036854775807", I(std::numeric_limits<std::int64_t>::max())},
      {"-9223372036854775808", I(std::numeric_limits<std::int64_t>::min())},
      // Outside the 64-bit range an integer does not parse, which reads as 0.
      {"9223372036854775808", I(0)},
      {"-9223372036854775809", I(0)},
      {"123456789012345678901234567890", I(0)},
      {"1e19", I(0)},
      {"1.5e400", JsonValue(inf)},
      {"-1.5e400", JsonValue(-inf)},
      {"1.5e-400", JsonValue(0.0)},
      // Words that do not parse give 0 of their kind.
      {"12abc", I(0)},
      {"-", I(0)},
      {"--1", I(0)},
      {"1.2.3", JsonValue(0.0)},
      {"1.5e", JsonValue(0.0)},
      {"-inf.0", JsonValue(0.0)},
      // A number word ends at white space or a delimiter.
      {"42]", I(42)},
      {"3.25 9", JsonValue(3.25)},
  };
  for (const auto& c : cases) ExpectParses(c);
}

TEST_F(JsonTest, LenientSyntaxStillYieldsTheValues) {
  const Case cases[] = {
      {"[1,,2]", L({I(1), I(2)})},
      {"[1 2 3]", L({I(1), I(2), I(3)})},
      {"[,]", L({})},
      {R"({"a":1 "b":2})", D({{"a", I(1)}, {"b", I(2)}})},
      {R"({,,"a":1,,})", D({{"a", I(1)}})},
      {"true false", JsonValue(true)},
      {"[1] trailing words", L({I(1)})},
      {"\t\r\n [ false ]", L({false})},
      {"\"lone string", JsonValue("lone string")},
      // A member value that is missing reads as null; the object's own closer still closes it.
      {R"({"a":})", D({{"a", nullptr}})},
      {R"({"a":,"b":2})", D({{"a", nullptr}, {"b", I(2)}})},
      {R"({"a":nope})", D({{"a", nullptr}})},
  };
  for (const auto& c : cases) ExpectParses(c);
}

// These are rejected without an exception. An unknown word ruins the whole array it stands in, so
// [1, nope] is null, whereas as a member value it only makes that member null. White space alone
// gives null, but an empty text raises.
TEST_F(JsonTest, MalformedTextsGiveNull) {
  const Case cases[] = {
      {R"({"a" 1})", nullptr},
      {R"({"a":1, "b" "c"})", nullptr},
      {R"({1:2})", nullptr},
      {R"({name:2})", nullptr},
      {"[1, nope]", nullptr},
      {"   ", nullptr},
      {"null", nullptr},
      {"nonsense", nullptr},
      {"True", nullptr},
      {"nul", nullptr},
      {"}", nullptr},
      {"]", nullptr},
      {":", nullptr},
      {",", nullptr},
  };
  for (const auto& c : cases) ExpectParses(c);
}

// A fault makes its innermost object or array null right where the reader sees it: nothing is
// skipped, so the enclosing container reads on from that very character. What follows a faulty
// container therefore counts as the parent's own content.
TEST_F(JsonTest, AFaultyContainerIsNullAndItsParentReadsOnFromTheFault) {
  const Case cases[] = {
      // The object stops at the token that should have been a colon; the list reads it.
      {R"([{"a" 1 ])", L({nullptr, I(1)})},
      {R"([{"a" 1}])", L({nullptr, I(1), nullptr})},
      // The colon test consumes a comma or a word, as the token reader always does.
      {R"([{"a",1}])", L({nullptr, I(1), nullptr})},
      {R"([{"a" true}, 2])", L({nullptr, nullptr, I(2)})},
      {R"([{"a":1 "b"}, 5])", L({nullptr, nullptr, I(5)})},
      // No member name: a number or bracket stays for the parent, a word is gone.
      {R"([{1:2}, 3])", L({nullptr, I(1), nullptr, I(2), nullptr, I(3)})},
      {R"([{true:1}])", L({nullptr, nullptr, I(1), nullptr})},
      {R"([{nope}, 4])", L({nullptr, nullptr, I(4)})},
      {R"([{"k":1}, {bad: "]}"}, 3])", L({D({{"k", I(1)}}), nullptr, nullptr, "]}", nullptr, I(3)})},
      // An unknown word ends its list there; the parent's next token is the list's own closer.
      {R"([[nope], [1]])", L({nullptr})},
      {R"([[1, nope], 2])", L({nullptr})},
      {R"({"a":[nope], "b":2})", nullptr},
      {R"({"a":[1, nope, [2]], "b":2})", nullptr},
      {R"({"a":{"x" 1, "y":{"z":3}}, "b":2})", nullptr},
      // A stray closer or colon as a member value is left for the object, which finds no name.
      {R"({"a":]})", nullptr},
      {R"({"a":],"b":2})", nullptr},
      {R"({"a"::1})", nullptr},
      {R"([{"a":]}])", L({nullptr})},
      // The first value is complete once its container is null: a cut-off rest is never read.
      {R"([nope, [1)", nullptr},
      {R"({"x":[nope])", nullptr},
      // A stray closing brace or colon in a list is one null element each, so the read ends.
      {"[:]", L({nullptr})},
      {"[}]", L({nullptr})},
      {"[1:}2]", L({I(1), nullptr, nullptr, I(2)})},
  };
  for (const auto& c : cases) ExpectParses(c);

  const JsonValue strays = Json::Deserialize("[" + std::string(100000, '}') + "]");
  ASSERT_TRUE(strays.IsList());
  EXPECT_EQ(strays.Size(), 100000u);
}

TEST_F(JsonTest, CutOffTextsAndBadEscapesRaise) {
  const std::string_view cases[] = {
      "",
      "{",
      "[",
      "{ ",
      "[1, 2",
      "[1, 2 ",
      R"({"a":1)",
      R"({"a")",
      R"({"a":)",
      R"({"a":"unterminated)",
      R"([[[)",
      // The parent reads on after a faulty object and then runs out of text.
      R"([{"a" 1)",
      R"([{1:2})",
      R"("\u00)",
      R"("\u004)",
      R"("\u00g1")",
      R"(["\u12"])",
      R"("\u-123")",
  };
  for (const auto text : cases) {
    SCOPED_TRACE(testing::Message() << "text: " << text);
    EXPECT_THROW(Json::Deserialize(text), JsonException);
  }
}

TEST_F(JsonTest, ExceptionTellsWhereReadingStopped) {
  try {
    Json::Deserialize(R"(["ab\uZZZZ"])");
    // Without this, a text that parses quietly would let the test pass.
    FAIL() << "expected JsonException";
  } catch (const JsonException& e) {
    // Counting from 0, the bracket, quote, a, b, backslash and u take offsets 0 to 5, so 6 is the
    // first Z, the character that is no hex digit.
    EXPECT_EQ(e.Offset(), 6u);
  }
}

TEST_F(JsonTest, NullTextGivesNull) {
  // The cast selects the pointer overload. A null pointer gives null, unlike an empty text, which
  // raises.
  EXPECT_TRUE(Json::Deserialize(static_cast<const char*>(nullptr)).IsNull());
}

TEST_F(JsonTest, StringsDecodeEscapesIntoUtf8) {
  using namespace std::string_view_literals;
  // An unknown escape such as \q vanishes, leaving only the A before it. For the pair D83D DE00
  // the code point is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8. The bytes ED
  // A0 80 would encode a surrogate, which UTF-8 forbids, so each of the three is replaced
  // separately. Some literals are split because a hex escape would otherwise swallow a following
  // letter such as b.
  const Case cases[] = {
      {R"("\u0041\q")", JsonValue("A")},
      {R"("\"\\\/\b\f\n\r\t")", JsonValue("\"\\/\b\f\n\r\t")},
      {R"("caf\u00e9")", JsonValue("caf\xC3\xA9")},
      {R"("\u20AC")", JsonValue("\xE2\x82\xAC")},
      {R"("\u0000")", JsonValue(std::string("\0"sv))},
      // A surrogate pair is one code point; a lone half becomes U+FFFD so the text stays UTF-8.
      {R"("\uD83D\uDE00")", JsonValue("\xF0\x9F\x98\x80")},
      {R"("\ud83d\ude00")", JsonValue("\xF0\x9F\x98\x80")},
      {R"("\uD83Dx")", JsonValue("\xEF\xBF\xBDx")},
      {R"("\uDE00")", JsonValue("\xEF\xBF\xBD")},
      {R"("\uD83D\uD83D\uDE00")", JsonValue("\xEF\xBF\xBD\xF0\x9F\x98\x80")},
      {R"("\uD83D\n")", JsonValue("\xEF\xBF\xBD\n")},
      {R"("\uD83D")", JsonValue("\xEF\xBF\xBD")},
      // Raw UTF-8 passes through; bytes that are not UTF-8 become U+FFFD one by one.
      {"\"h\xC3\xA9llo \xF0\x9F\x98\x80\"", JsonValue("h\xC3\xA9llo \xF0\x9F\x98\x80")},
      {"\"a\xFF" "b\"", JsonValue("a\xEF\xBF\xBD" "b")},
      {"\"\xED\xA0\x80\"", JsonValue("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
      {"\"\xC3\"", JsonValue("\xEF\xBF\xBD")},
      // An unterminated string, or one cut after a backslash, ends with the text.
      {R"("abc)", JsonValue("abc")},
      {R"("ab\)", JsonValue("ab")},
      {R"("")", JsonValue("")},
  };
  for (const auto& c : cases) ExpectParses(c);
}

TEST_F(JsonTest, RepeatedNameKeepsFirstPositionAndLastValue) {
  ExpectParses({R"({"a":1,"b":2,"a":3})", D({{"a", I(3)}, {"b", I(2)}})});
  // Large enough for the hashed index.
  std::string text = "{";
  // Writes k0 to k39; the extra k7 that follows replaces a value and adds no member, so the size
  // stays 40.
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k7\":\"late\"}";
  const JsonValue v = Json::Deserialize(text);
  ASSERT_TRUE(v.IsDict());
  EXPECT_EQ(v.Size(), 40u);
  EXPECT_EQ(v.AsDict()->at(7).first, "k7");
  EXPECT_EQ(v.Find("k7")->AsString(), "late");
  for (int i = 0; i < 40; ++i) {
    if (i == 7) continue;
    const JsonValue* m = v.Find("k" + std::to_string(i));
    ASSERT_NE(m, nullptr) << i;
    // The fallback -1 is no expected value, so a member of the wrong kind cannot pass, not even
    // for k0.
    EXPECT_EQ(m->AsInt(-1), i);
  }
  EXPECT_EQ(v.Find("k40"), nullptr);
}

TEST_F(JsonTest, NestedLargeObjectsKeepTheirOwnIndexes) {
  // An outer object past the linear scan holds an inner one past it too; names repeat across
  // both, and the outer repeats one of its own after the inner has closed.
  std::string inner = "{";
  // Inner values start at 100, so a lookup that lands in the wrong object shows up in the number:
  // k19 must be 119.
  for (int i = 0; i < 20; ++i) inner += "\"k" + std::to_string(i) + "\":" + std::to_string(100 + i) + ",";
  inner += "\"k3\":\"inner late\"}";
  std::string text = "{";
  for (int i = 0; i < 12; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"inner\":" + inner + ",\"k5\":[\"outer late\"],\"k12\":12}";
  const JsonValue v = Json::Deserialize(text);
  ASSERT_TRUE(v.IsDict());
  // Twelve numbered members, "inner" and k12 make 14; the second k5 only replaces a value.
  EXPECT_EQ(v.Size(), 14u);
  EXPECT_EQ(v.AsDict()->at(5).first, "k5");
  EXPECT_EQ(*v.Find("k5"), L({"outer late"}));
  EXPECT_EQ(v.Find("k12")->AsInt(), 12);
  const JsonValue* in = v.Find("inner");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->Size(), 20u);
  EXPECT_EQ(in->Find("k3")->AsString(), "inner late");
  EXPECT_EQ(in->Find("k19")->AsInt(), 119);
  // The outer object's names must not be reachable through the inner one.
  EXPECT_EQ(in->Find("inner"), nullptr);
}

TEST_F(JsonTest, TextsReadAfterARaisedOneAreUnaffected) {
  // Each of these stops deep inside open objects and arrays; the same well-formed text must read
  // the same before and after them.
  const std::string_view good = R"({"a":[1,{"b":"x","c":[2,3]}],"d":{"e":{"f":"g"}}})";
  const JsonValue expected = D({{"a", L({I(1), D({{"b", "x"}, {"c", L({I(2), I(3)})}})})},
                                {"d", D({{"e", D({{"f", "g"}})}})}});
  // Sets the baseline before anything has thrown. The loop then follows each raising text with the
  // good one, so state left behind by an abandoned read would show as a mismatch.
  ExpectParses({good, expected});
  const std::string_view raising[] = {R"({"a":[1,{"b":"x","c":[2,3)", R"({"a":[1,{"b":"\u12)",
                                      R"({"d":{"e":{"f":"g")"};
  for (const auto text : raising) {
    EXPECT_THROW(Json::Deserialize(text), JsonException);
    ExpectParses({good, expected});
  }
}

TEST_F(JsonTest, UnicodeWhiteSpaceSeparatesTokens) {
  // Covers white space beyond ASCII, such as U+00A0, U+3000, U+2028 and U+0085, encoded as UTF-8.
  // U+200B has no width but is not white space, so it forms a word. Literals are split where the
  // next character, such as 2 or f, would be read as part of the hex escape.
  const Case cases[] = {
      {"\xC2\xA0[1,\xE3\x80\x80" "2\xE2\x80\xA8]", L({I(1), I(2)})},
      {"[true\xC2\xA0" "false\xE2\x80\x89null\xC2\x85]", L({true, false, nullptr})},
      {"\v\f\xE1\x9A\x80\xE2\x81\x9F 12", I(12)},
      {"\xE2\x80\xA9", nullptr},
      // Not white space: a word, read as null.
      {"\xE2\x80\x8B", nullptr},
  };
  for (const auto& c : cases) ExpectParses(c);
}

TEST_F(JsonTest, NestingDeeperThanTheCapReadsAsNull) {
  auto nested = [](int depth, std::string_view inner) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  auto depthOf = [](const JsonValue& v, const JsonValue** innermost) {
    int depth = 0;
    const JsonValue* at = &v;
    while (at->IsList() && at->Size() > 0) {
      ++depth;
      at = &at->AsList()->front();
    }
    if (at->IsList()) ++depth;
    *innermost = at;
    return depth;
  };
  const JsonValue* innermost = nullptr;

  const JsonValue atCap = Json::Deserialize(nested(Json::kMaxDepth, "1"));
  EXPECT_EQ(depthOf(atCap, &innermost), Json::kMaxDepth);
  EXPECT_EQ(*innermost, I(1));

  const JsonValue beyond = Json::Deserialize(nested(Json::kMaxDepth + 1, R"({"a":"]"},1)"));
  EXPECT_EQ(depthOf(beyond, &innermost), Json::kMaxDepth);
  EXPECT_TRUE(innermost->IsNull());

  // Objects count the same as arrays: 513 nested objects keep 512 levels and lose the last.
  auto nestedObjects = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"a":)";
    text += "1";
    return text + std::string(static_cast<std::size_t>(depth), '}');
  };
  auto objectDepthOf = [](const JsonValue& v, const JsonValue** innermost) {
    int depth = 0;
    const JsonValue* at = &v;
    for (; at && at->IsDict(); at = at->Find("a")) ++depth;
    *innermost = at;
    return depth;
  };
  const JsonValue objectsAtCap = Json::Deserialize(nestedObjects(Json::kMaxDepth));
  EXPECT_EQ(objectDepthOf(objectsAtCap, &innermost), Json::kMaxDepth);
  EXPECT_EQ(*innermost, I(1));
  const JsonValue objectsBeyond = Json::Deserialize(nestedObjects(Json::kMaxDepth + 1));
  EXPECT_EQ(objectDepthOf(objectsBeyond, &innermost), Json::kMaxDepth);
  ASSERT_NE(innermost, nullptr);
  EXPECT_TRUE(innermost->IsNull());

  // The over-deep part is skipped as a whole, so its siblings still read.
  const JsonValue sibling = Json::Deserialize("[" + nested(100000, "") + ", 5]");
  ASSERT_TRUE(sibling.IsList());
  EXPECT_EQ(sibling.AsList()->back(), I(5));

  EXPECT_THROW(Json::Deserialize(std::string(100000, '[')), JsonException);
  // A brace where a member name belongs ends the outer object at once.
  EXPECT_TRUE(Json::Deserialize(std::string(100000, '{')).IsNull());
  std::string cutDeepObjects;
  for (int i = 0; i < 100000; ++i) cutDeepObjects += R"({"a":)";
  EXPECT_THROW(Json::Deserialize(cutDeepObjects), JsonException);
}

// Integers widen to double, but 2.5 is not truncated: AsInt returns the fallback instead. List,
// dictionary and member queries on another kind give a null pointer, and Size gives 0 even for a
// string with characters in it.
TEST_F(JsonTest, ValueQueriesFallBackOnOtherKinds) {
  const JsonValue v = Json::Deserialize(R"({"i":3,"d":2.5,"s":"x","b":true,"n":null})");
  EXPECT_EQ(v.Find("i")->AsInt(), 3);
  EXPECT_EQ(v.Find("i")->AsDouble(), 3.0);
  EXPECT_EQ(v.Find("d")->AsInt(-1), -1);
  EXPECT_EQ(v.Find("d")->AsDouble(), 2.5);
  EXPECT_EQ(v.Find("s")->AsInt(-1), -1);
  EXPECT_EQ(v.Find("i")->AsString("none"), "none");
  EXPECT_TRUE(v.Find("b")->AsBool());
  EXPECT_TRUE(v.Find("s")->AsBool(true));
  EXPECT_TRUE(v.Find("n")->IsNull());
  EXPECT_EQ(v.Find("n")->AsList(), nullptr);
  EXPECT_EQ(v.Find("s")->AsDict(), nullptr);
  EXPECT_EQ(v.Find("s")->Find("x"), nullptr);
  EXPECT_EQ(v.Size(), 5u);
  EXPECT_EQ(v.Find("s")->Size(), 0u);
}

TEST_F(JsonTest, CopiesAreDeepAndMovesLeaveNull) {
  std::string text = "{\"list\":[1,2,3]";
  for (int i = 0; i < 20; ++i) text += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  JsonValue original = Json::Deserialize(text);
  JsonValue copy = original;
  EXPECT_EQ(copy, original);
  // Changes a nested list, replaces a member and adds one, all in the copy; the original must show
  // none of it.
  copy.AsDict()->Find("list")->AsList()->push_back(I(4));
  copy.AsDict()->Set("m3", "changed");
  copy.AsDict()->Set("new", true);
  EXPECT_EQ(original.Find("list")->Size(), 3u);
  EXPECT_EQ(original.Find("m3")->AsInt(), 3);
  EXPECT_EQ(original.Find("new"), nullptr);
  // The copy's own index follows its changes.
  EXPECT_EQ(copy.Find("m3")->AsString(), "changed");
  EXPECT_EQ(copy.Find("m19")->AsInt(), 19);
  EXPECT_TRUE(copy.Find("new")->AsBool());
  // "list" takes position 0, so m2 sits at 3.
  EXPECT_EQ(copy.AsDict()->at(3).first, "m2");

  JsonValue moved = std::move(original);
  EXPECT_EQ(moved.Find("m19")->AsInt(), 19);
  EXPECT_TRUE(original.IsNull());  // NOLINT(bugprone-use-after-move): moved-from state is defined
}

// Kind and member order count in comparisons, at the top level and inside containers; white space
// in the text does not.
TEST_F(JsonTest, IntegerAndDoubleNeverCompareEqual) {
  EXPECT_FALSE(Json::Deserialize("1") == Json::Deserialize("1.0"));
  EXPECT_FALSE(Json::Deserialize("[1]") == Json::Deserialize("[1.0]"));
  EXPECT_TRUE(Json::Deserialize(R"({"a":[1,{"b":null}]})") == Json::Deserialize(R"({ "a" : [ 1 , { "b" : null } ] })"));
  EXPECT_FALSE(Json::Deserialize(R"({"a":1,"b":2})") == Json::Deserialize(R"({"b":2,"a":1})"));
}

TEST_F(JsonTest, DictionarySetGrowsPastTheLinearScan) {
  JsonDict d;
  for (int i = 0; i < 100; ++i) d.Set("key" + std::to_string(i), I(i));
  // Overwrites the even keys with negated values, which must change neither the size nor the
  // positions.
  for (int i = 0; i < 100; i += 2) d.Set("key" + std::to_string(i), I(-i));
  ASSERT_EQ(d.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    ASSERT_NE(d.Find("key" + std::to_string(i)), nullptr);
    EXPECT_EQ(d.Find("key" + std::to_string(i))->AsInt(), i % 2 == 0 ? -i : i);
    EXPECT_EQ(d.at(static_cast<std::size_t>(i)).first, "key" + std::to_string(i));
  }
  // Clearing must also empty the lookup by name, and the dictionary must accept new members
  // afterwards.
  d.Clear();
  EXPECT_TRUE(d.empty());
  EXPECT_FALSE(d.Contains("key1"));
  d.Set("again", I(1));
  EXPECT_TRUE(d.Contains("again"));
}

}  // namespace
}  // namespace KelvoUtils
