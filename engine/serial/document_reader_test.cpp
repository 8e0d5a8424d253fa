/*
 * Pins down what ReadDocument refuses, how it words the refusal, and what it must still accept.
 * The first test runs a table of bad texts and compares the message and, where given, the full
 * text with line, column and member path. The second reads documents exactly at the limits. Two
 * helpers generate the deeply nested inputs.
 */
#include "engine/serial/document_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::serial {
namespace {

std::string Nested(std::size_t depth, char open, char close, const std::string& inside = "") {
  return std::string(depth, open) + inside + std::string(depth, close);
}

// For depth 2 this gives {"a":{"a":1}}. The 1 is needed because the innermost member must have a
// value.
std::string NestedObjects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  return text + "1" + std::string(depth, '}');
}

TEST(DocumentReaderTest, BadDocumentsSayWhatAndWhere) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;  // DocumentError::message
    std::string full;     // DocumentError::Text(), when it is checked whole
  };
  // The 1000 is written out, so changing kMaxJsonNesting means changing this text too.
  const std::string tooDeep = "arrays and objects are nested more than 1000 deep";
  // The largest double is about 1.798e308, so 2e308 is just beyond it. Expected columns point at
  // the first character of the number, its minus sign included. The malformed case also compares
  // the JSON library's own wording, which a library update could alter.
  const std::vector<Case> cases = {
      {"number beyond a double", R"({"width": 1e999})", "number 1e999 is out of range",
       "number 1e999 is out of range at line 1, column 11 (in \"width\")"},
      {"negative number beyond a double", "[1,\n [2, -1e400]]", "number -1e400 is out of range",
       "number -1e400 is out of range at line 2, column 6 (in \"[1][1]\")"},
      {"number beyond a double in a nested member", R"({"gm": {"retry": [{"every": 2e308}]}})",
       "number 2e308 is out of range", "number 2e308 is out of range at line 1, column 29 (in \"gm.retry[0].every\")"},
      {"malformed", "{\"a\": }", "malformed JSON",
       "malformed JSON at line 1, column 7 (in \"a\"): syntax error while parsing value - unexpected '}'; expected "
       "'[', '{', or a literal"},
      {"arrays nested too deep", Nested(100000, '[', ']'), tooDeep, ""},
      {"one level too deep", Nested(kMaxJsonNesting + 1, '[', ']'), tooDeep, ""},
      {"objects nested too deep", NestedObjects(100000), tooDeep, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop, so no field from an earlier case can satisfy a later one.
    DocumentError error;
    EXPECT_FALSE(ReadDocument(c.text, error).has_value());
    EXPECT_EQ(error.message, c.message);
    // An empty full means only the message is compared, as in the nesting cases.
    if (!c.full.empty()) {
      EXPECT_EQ(error.Text(), c.full);
    }
  }
}

// Counterpart of the "one level too deep" case: the cap refuses a container when 1000 are already
// open, so the 1000th is accepted and the 1001st is not. Arrays and objects are both tried, since
// each has its own start callback.
TEST(DocumentReaderTest, DocumentsUpToTheNestingCapAndLargeFiniteNumbersAreRead) {
  DocumentError error;
  auto deep = ReadDocument(Nested(kMaxJsonNesting, '[', ']'), error);
  ASSERT_TRUE(deep.has_value()) << error.Text();
  auto objects = ReadDocument(NestedObjects(kMaxJsonNesting), error);
  ASSERT_TRUE(objects.has_value()) << error.Text();
  // The first number is the largest finite double, so a range check that is too strict by any
  // amount fails here.
  auto big = ReadDocument(R"({"a": 1.7976931348623157e308, "b": [-1e308]})", error);
  ASSERT_TRUE(big.has_value()) << error.Text();
  EXPECT_DOUBLE_EQ((*big)["a"].get<double>(), 1.7976931348623157e308);
}

}  // namespace
}  // namespace engine::serial
