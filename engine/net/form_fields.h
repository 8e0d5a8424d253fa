#pragma once
// An HTML form as an ordered list of name/value pairs, and its URL-encoded body.
//
// Order is kept exactly as added (a backend may read fields positionally), duplicates are
// allowed, and both names and values are UTF-8 text. Encoding keeps only the unreserved
// characters A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX, so '+', '&', '=' and '%'
// inside a value can never be mistaken for separators or for an encoded space.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::net {

struct FormField {
  std::string name;
  std::string value;
  bool operator==(const FormField&) const = default;
};

class FormFields {
 public:
  FormFields() = default;
  FormFields(std::initializer_list<FormField> fields) : fields_(fields) {}

  // Appends one field after the ones already added; returns *this for chaining.
  FormFields& Add(std::string name, std::string value);
  // The fields in the order they were added.
  const std::vector<FormField>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }
  // The body as application/x-www-form-urlencoded text: name=value pairs joined by '&'.
  std::string Encode() const;

 private:
  std::vector<FormField> fields_;
};

// Percent-encodes UTF-8 text for a URL or form body (unreserved characters stay as they are).
std::string UrlEncode(std::string_view text);

}  // namespace engine::net
