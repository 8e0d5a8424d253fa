// libFuzzer entry for the JSON reader: any byte string must either parse or raise JsonException,
// and what it yields must hold the reader's promises (well-formed UTF-8 everywhere, unique keys
// findable through the index, bounded nesting, copies equal to the original).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sdk/support/net/json.h"

namespace {

using KelvoUtils::JsonValue;

bool ValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p != end) {
    const unsigned char c = *p;
    std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || static_cast<std::size_t>(end - p) < len) return false;
    for (std::size_t i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    if (c == 0xE0 && p[1] < 0xA0) return false;
    if (c == 0xED && p[1] >= 0xA0) return false;
    if (c == 0xF0 && p[1] < 0x90) return false;
    if (c == 0xF4 && p[1] >= 0x90) return false;
    p += len;
  }
  return true;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void Walk(const JsonValue& v, int depth) {
  Check(depth <= KelvoUtils::Json::kMaxDepth);
  if (v.IsString()) Check(ValidUtf8(v.AsString()));
  if (const auto* list = v.AsList()) {
    for (const auto& e : *list) Walk(e, depth + 1);
  }
  if (const auto* dict = v.AsDict()) {
    for (std::size_t i = 0; i < dict->size(); ++i) {
      const auto& member = dict->at(i);
      Check(ValidUtf8(member.first));
      // Keys are unique, so a lookup must land on this very member.
      Check(dict->Find(member.first) == &member.second);
      Walk(member.second, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const JsonValue value = KelvoUtils::Json::Deserialize(text);
    Walk(value, 0);
    const JsonValue copy = value;
    Check(copy == value || (value.IsDouble() && value.AsDouble() != value.AsDouble()));
  } catch (const KelvoUtils::JsonException&) {
    // The one documented way for a text to be rejected.
  }
  return 0;
}
