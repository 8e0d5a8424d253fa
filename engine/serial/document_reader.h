#pragma once
// Reads JSON documents that come from outside the program (settings, content, saves) into a
// tree, with the two checks every such reader needs: nesting is capped, so that a file of
// 100,000 nested arrays is refused instead of overflowing the stack of whatever walks the tree,
// and a failure says where it happened (line, column and the member being read), so that a
// number out of range (1e999) is reported like any other bad value.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine::serial {

// Arrays and objects nested deeper than this are refused. Shipped content nests about 20 deep;
// every tree walker in the program is safe far beyond it.
inline constexpr std::size_t kMaxJsonNesting = 1000;

// Why a document could not be read; all empty when it could.
struct DocumentError {
  std::string message;  // "number 1e999 is out of range", "malformed JSON", "arrays and objects are nested ..."
  std::string detail;   // the parser's own words, for malformed text
  std::string member;   // the member being read when it failed ("components.Truck._speed", "[2].seed")
  std::size_t line = 0, column = 0;  // where, counted from 1; 0 when not known
  // "message at line L, column C (in "member"): detail", the parts that are known.
  std::string Text() const;
};

// A SAX handler that builds the tree like the library's own reader, refuses deep nesting and
// keeps the path of the member being read. Other readers wrap it to add checks of their own.
class DocumentSax {
 public:
  using Json = nlohmann::ordered_json;
  explicit DocumentSax(Json& out) : dom_(out, /*allow_exceptions=*/true) {}

  bool null() { return Value() && dom_.null(); }
  bool boolean(bool v) { return Value() && dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return Value() && dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return Value() && dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return Value() && dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return Value() && dom_.string(v); }
  bool binary(Json::binary_t& v) { return Value() && dom_.binary(v); }
  bool start_object(std::size_t n) { return Open(false) && dom_.start_object(n); }
  bool key(Json::string_t& k) {
    if (depth_ > 0) open_[depth_ - 1].key = k;
    return dom_.key(k);
  }
  bool end_object() {
    if (depth_ > 0) --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return Open(true) && dom_.start_array(n); }
  bool end_array() {
    if (depth_ > 0) --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    errorPosition_ = position;
    errorToken_ = token;
    return dom_.parse_error(position, token, ex);
  }

  // True when reading stopped at a container nested deeper than kMaxJsonNesting.
  bool tooDeep() const { return tooDeep_; }
  // The path of the value being read: members by name, array elements by index. With
  // `next`, of the value about to begin (the parser refuses a bad number before handing it on).
  std::string Path(bool next = false) const;
  std::size_t errorPosition() const { return errorPosition_; }
  const std::string& errorToken() const { return errorToken_; }

 private:
  struct Frame {
    bool array = false;
    std::size_t index = 0;  // arrays: elements begun so far
    std::string key;    // objects: the member being read
  };
  bool Value() {
    if (depth_ > 0 && open_[depth_ - 1].array) ++open_[depth_ - 1].index;
    return true;
  }
  bool Open(bool array) {
    Value();
    if (depth_ >= kMaxJsonNesting) {
      tooDeep_ = true;
      return false;
    }
    if (depth_ == open_.size()) open_.emplace_back();
    Frame& f = open_[depth_++];
    f.array = array;
    f.index = 0;
    f.key.clear();
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  // open_[0, depth_) are the containers being read, outermost first; frames are kept from one
  // container to the next so that their key strings cost no allocation each time.
  std::vector<Frame> open_;
  std::size_t depth_ = 0;
  bool tooDeep_ = false;
  std::size_t errorPosition_ = 0;
  std::string errorToken_;
};

// Line and column (from 1) of byte `position` as the parser counts it (bytes read so far).
std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t position);

// Runs a parse with `sax` (a DocumentSax or a handler wrapping one, reached through `inner`) and
// turns every way it can fail into `error`: malformed text, a number out of range, nesting too
// deep. Exceptions of the handler's own pass through.
template <class Sax>
std::optional<nlohmann::ordered_json> ReadDocument(std::string_view text, nlohmann::ordered_json& out, Sax& sax,
                                                   const DocumentSax& inner, bool allowComments,
                                                   DocumentError& error);

// Reads one JSON document (no comments); nullopt with `error` when it is not one readable value.
std::optional<nlohmann::ordered_json> ReadDocument(std::string_view text, DocumentError& error);

// ---- implementation

void FillDocumentError(std::string_view text, const DocumentSax& sax, const nlohmann::ordered_json::exception* e,
                       DocumentError& error);

template <class Sax>
std::optional<nlohmann::ordered_json> ReadDocument(std::string_view text, nlohmann::ordered_json& out, Sax& sax,
                                                   const DocumentSax& inner, bool allowComments,
                                                   DocumentError& error) {
  using Json = nlohmann::ordered_json;
  try {
    if (Json::sax_parse(text, &sax, nlohmann::detail::input_format_t::json, /*strict=*/true, allowComments) &&
        !inner.tooDeep())
      return std::move(out);
    FillDocumentError(text, inner, nullptr, error);
  } catch (const Json::exception& e) {
    FillDocumentError(text, inner, &e, error);
  }
  return std::nullopt;
}

}  // namespace engine::serial
