/*
 * Turns a failed JSON parse into a message that says what went wrong and where. While the parser
 * runs, DocumentSax tracks the open containers and the position of an error; afterwards
 * FillDocumentError combines that state with the library's exception, if there was one. Path
 * supplies the member and LineAndColumn the place in the text. The plain ReadDocument at the end
 * runs the shared template with DocumentSax itself as the handler.
 */
#include "engine/serial/document_reader.h"

#include <algorithm>
#include <tuple>

namespace engine::serial {

std::string DocumentError::Text() const {
  std::string out = message;
  if (line > 0) out += " at line " + std::to_string(line) + ", column " + std::to_string(column);
  if (!member.empty()) out += " (in \"" + member + "\")";
  if (!detail.empty()) out += ": " + detail;
  return out;
}

std::string DocumentSax::Path(bool next) const {
  std::string out;
  for (std::size_t i = 0; i < depth_; ++i) {
    const Frame& o = open_[i];
    if (o.array) {
      // index counts elements begun, so the one being read is index - 1, and 0 means none has
      // begun. In [1, [2, -1e400]] the refused number has not been counted: the outer count 2
      // gives [1], the inner count 1 plus next gives [1].
      std::size_t index = o.index + (next && i + 1 == depth_ ? 1 : 0);
      if (index > 0) out += "[" + std::to_string(index - 1) + "]";
    } else if (!o.key.empty()) {
      out += (out.empty() ? "" : ".") + o.key;
    }
  }
  return out;
}

// The loop stops one byte short of position, so the result is the place of the last byte read.
// Columns count bytes, so a two-byte UTF-8 character advances the column by two.
std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t position) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i + 1 < position && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

void FillDocumentError(std::string_view text, const DocumentSax& sax, const nlohmann::ordered_json::exception* e,
                       DocumentError& error) {
  using Json = nlohmann::ordered_json;
  error = {};
  error.member = sax.Path();
  // Must come before the test for a null e: the depth cap stops the parser by returning false,
  // without an exception. Line and column stay 0 here.
  if (sax.tooDeep()) {
    // Where the deep part starts is what helps; its thousand "[0]" do not.
    constexpr std::size_t kShown = 120;
    if (error.member.size() > kShown) error.member = error.member.substr(0, kShown) + "...";
    error.message = "arrays and objects are nested more than " + std::to_string(kMaxJsonNesting) + " deep";
    return;
  }
  // Reached when a handler returned false for another reason, which leaves no exception to
  // describe.
  if (!e) {
    error.message = "the document could not be read";
    return;
  }
  std::tie(error.line, error.column) = LineAndColumn(text, sax.errorPosition());
  if (dynamic_cast<const Json::out_of_range*>(e)) {
    // The parser stands at the number's last character: the column where it starts is clearer.
    error.member = sax.Path(/*next=*/true);
    // Steps back by the token's length less one: 1e999 ending at column 15 starts at 11. The min
    // keeps the column at 1 or more.
    error.column -= std::min(error.column - 1, sax.errorToken().empty() ? 0 : sax.errorToken().size() - 1);
    error.message = "number " + sax.errorToken() + " is out of range";
    return;
  }
  // The library's own words after its "[json.exception...] " tag and position.
  std::string what = e->what();
  // Starting at "syntax error" skips both the tag and the library's own position, which Text()
  // would otherwise give twice. Without that phrase only the tag is cut, and if neither is found
  // detail stays empty.
  std::size_t detail = what.find("syntax error");
  if (detail == std::string::npos && (detail = what.find("] ")) != std::string::npos) detail += 2;
  error.message = "malformed JSON";
  if (detail != std::string::npos) error.detail = what.substr(detail);
  // Other exception types carry no text position, so the one worked out above is dropped.
  if (!dynamic_cast<const Json::parse_error*>(e)) error.line = error.column = 0;
}

std::optional<nlohmann::ordered_json> ReadDocument(std::string_view text, DocumentError& error) {
  nlohmann::ordered_json out;
  // The handler builds into out by reference, so out is declared first and outlives it.
  DocumentSax sax(out);
  return ReadDocument(text, out, sax, sax, /*allowComments=*/false, error);
}

}  // namespace engine::serial
