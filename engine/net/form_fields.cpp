/*
 * Builds a form body by percent-encoding names and values one byte at a time.
 */
#include "engine/net/form_fields.h"

namespace engine::net {

namespace {
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
}  // namespace

FormFields& FormFields::Add(std::string name, std::string value) {
  fields_.push_back({std::move(name), std::move(value)});
  return *this;
}

std::string FormFields::Encode() const {
  std::string out;
  for (const FormField& f : fields_) {
    // Even a field with an empty name and value writes '=', so out is empty only before the first
    // field.
    if (!out.empty()) out += '&';
    out += UrlEncode(f.name);
    out += '=';
    out += UrlEncode(f.value);
  }
  return out;
}

std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Bytes from 0x80 up may be negative as char and would index kHex wrongly; 0xC3 becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace engine::net
