/*
 * Holds the parts of record serialisation that need no templates: writing a string as a JSON
 * literal and parsing text into a tree. WriteString escapes what JSON requires, copies valid UTF-8
 * unchanged and replaces other bytes, using Utf8Length to tell them apart. Parse hands the text to
 * the document reader and carries its error over as a Failure.
 */
#include "engine/serial/record.h"

#include "engine/serial/document_reader.h"

namespace engine::serial {
namespace detail {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // Checks the bounds before reading, so a sequence cut off by the end of the string counts as
  // invalid. The narrower ranges passed below refuse overlong forms (after E0 and F0), surrogates
  // (after ED) and values above U+10FFFF (after F4).
  auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return k < s.size() && at(k) >= lo && at(k) <= hi;
  };
  unsigned c = at(i);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c == 0xE0) return cont(i + 1, 0xA0) && cont(i + 2) ? 3 : 0;
  if (c == 0xED) return cont(i + 1, 0x80, 0x9F) && cont(i + 2) ? 3 : 0;  // no UTF-16 surrogates
  if (c >= 0xE1 && c <= 0xEF) return cont(i + 1) && cont(i + 2) ? 3 : 0;
  if (c == 0xF0) return cont(i + 1, 0x90) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c == 0xF4) return cont(i + 1, 0x80, 0x8F) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  // Left for stray continuation bytes, C0 and C1, which could only begin overlong forms, and F5 to
  // FF.
  return 0;
}

}  // namespace

void WriteString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
      continue;
    }
    std::size_t n = Utf8Length(s, i);
    // Skips just one byte, so valid text right after a bad one survives: E2 82 41 gives two U+FFFD
    // and then "A".
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte outside any valid sequence
      ++i;
      continue;
    }
    out.append(s.data() + i, n);
    i += n;
  }
  out += '"';
}

}  // namespace detail

// Sets only the message, which already names the member and position, and leaves failure untouched
// on success.
std::optional<Json> Parse(std::string_view text, Failure& failure) {
  DocumentError error;
  std::optional<Json> j = ReadDocument(text, error);
  if (!j) failure.message = error.Text();
  return j;
}

}  // namespace engine::serial
