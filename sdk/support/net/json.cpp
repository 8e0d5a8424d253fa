#include "sdk/support/net/json.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <system_error>
#include <tuple>

namespace KelvoUtils {

// ---------------------------------------------------------------------------------------------
// JsonString

void JsonString::AssignHeap(const char* text, std::size_t n) {
  char* p = new char[n];
  std::memcpy(p, text, n);
  std::memcpy(buf_, &p, sizeof p);
  std::memcpy(buf_ + sizeof p, &n, sizeof n);
  tag_ = kHeap;
}

JsonString& JsonString::operator=(const JsonString& other) {
  if (this != &other) {
    JsonString copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JsonString& JsonString::operator=(JsonString&& other) noexcept {
  if (this != &other) {
    Release();
    Steal(other);
  }
  return *this;
}

// ---------------------------------------------------------------------------------------------
// JsonDict

namespace {
// Below this many members a linear scan beats hashing, and no index is kept.
constexpr std::size_t kLinearLimit = 8;

// A quick 64-bit mix over 8-byte words; names are short, so this beats a general-purpose hash.
std::uint64_t HashKey(std::string_view key) noexcept {
  const char* p = key.data();
  std::size_t n = key.size();
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
    p += 8;
    n -= 8;
  }
  // The tail goes in through registers: bytes stored one by one and read back as a word would
  // wait for the stores to drain.
  std::uint64_t w = 0;
  if (n != 0) {
    if (key.size() >= 8) {
      std::memcpy(&w, p + n - 8, 8);
      w >>= 8 * (8 - n);
    } else {
      for (std::size_t i = 0; i < n; ++i) w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    }
  }
  // Full avalanche at the end: the table uses the low bits.
  h ^= w;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 33);
}
}  // namespace

JsonDict::JsonDict(const JsonDict& other) : members_(other.members_) {
  if (other.slots_) {
    const std::size_t words = std::size_t{other.SlotCount()} + 1;
    slots_.reset(new std::uint64_t[words]);
    std::memcpy(slots_.get(), other.slots_.get(), words * sizeof(std::uint64_t));
  }
}

JsonDict& JsonDict::operator=(const JsonDict& other) {
  if (this != &other) {
    JsonDict copy(other);
    *this = std::move(copy);
  }
  return *this;
}

std::size_t JsonDict::IndexOf(std::string_view key) const noexcept {
  return IndexOf(key, slots_ ? HashKey(key) : 0);
}

std::size_t JsonDict::IndexOf(std::string_view key, std::uint64_t hash) const noexcept {
  if (!slots_) {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].first == key) return i;
    }
    return npos;
  }
  const std::uint64_t* slots = Slots();
  const std::uint32_t mask = SlotCount() - 1;
  const std::uint64_t tag = hash & 0xFFFFFFFF00000000ULL;
  for (std::uint32_t s = static_cast<std::uint32_t>(hash) & mask;; s = (s + 1) & mask) {
    const std::uint64_t slot = slots[s];
    if (slot == 0) return npos;
    if ((slot & 0xFFFFFFFF00000000ULL) != tag) continue;
    const std::size_t i = static_cast<std::uint32_t>(slot) - 1;
    if (members_[i].first == key) return i;
  }
}

void JsonDict::IndexInsert(std::size_t i, std::uint64_t hash) noexcept {
  std::uint64_t* slots = Slots();
  const std::uint32_t mask = SlotCount() - 1;
  std::uint32_t s = static_cast<std::uint32_t>(hash) & mask;
  while (slots[s] != 0) s = (s + 1) & mask;
  slots[s] = (hash & 0xFFFFFFFF00000000ULL) | static_cast<std::uint32_t>(i + 1);
}

void JsonDict::Reindex() {
  // Keep the table at most half full so probes stay short.
  std::uint32_t count = 16;
  while (count < members_.size() * 2) count *= 2;
  slots_.reset(new std::uint64_t[std::size_t{count} + 1]());
  slots_[0] = count;
  for (std::size_t i = 0; i < members_.size(); ++i) IndexInsert(i, HashKey(members_[i].first.view()));
}

void JsonDict::Append(JsonString key, JsonValue value, std::uint64_t hash) {
  members_.emplace_back(std::move(key), std::move(value));
  if (slots_ && members_.size() * 2 <= SlotCount()) {
    IndexInsert(members_.size() - 1, hash);
  } else if (members_.size() > kLinearLimit) {
    Reindex();
  }
}

const JsonValue* JsonDict::Find(std::string_view key) const noexcept {
  const std::size_t i = IndexOf(key);
  return i == npos ? nullptr : &members_[i].second;
}

JsonValue* JsonDict::Find(std::string_view key) noexcept {
  const std::size_t i = IndexOf(key);
  return i == npos ? nullptr : &members_[i].second;
}

void JsonDict::Set(JsonString key, JsonValue value) {
  const std::uint64_t hash = slots_ ? HashKey(key.view()) : 0;
  if (const std::size_t i = IndexOf(key.view(), hash); i != npos) {
    members_[i].second = std::move(value);
    return;
  }
  Append(std::move(key), std::move(value), hash);
}

void JsonDict::Clear() noexcept {
  members_.clear();
  slots_.reset();
}

bool operator==(const JsonDict& a, const JsonDict& b) { return a.members_ == b.members_; }

// ---------------------------------------------------------------------------------------------
// JsonValue

JsonValue::JsonValue(const JsonValue& other) : type_(Type::Null), i_(0) { CopyFrom(other); }

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) {
    JsonValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void JsonValue::DestroyContainer() noexcept {
  if (type_ == Type::List) {
    l_.~JsonList();
  } else {
    o_.~JsonDict();
  }
}

void JsonValue::CopyFrom(const JsonValue& other) {
  switch (other.type_) {
    case Type::Null: i_ = 0; break;
    case Type::Bool: b_ = other.b_; break;
    case Type::Int: i_ = other.i_; break;
    case Type::Double: d_ = other.d_; break;
    case Type::String: new (&s_) JsonString(other.s_); break;
    case Type::List: new (&l_) JsonList(other.l_); break;
    case Type::Dict: new (&o_) JsonDict(other.o_); break;
  }
  type_ = other.type_;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case JsonValue::Type::Null: return true;
    case JsonValue::Type::Bool: return a.b_ == b.b_;
    case JsonValue::Type::Int: return a.i_ == b.i_;
    case JsonValue::Type::Double: return a.d_ == b.d_;
    case JsonValue::Type::String: return a.s_ == b.s_.view();
    case JsonValue::Type::List: return a.l_ == b.l_;
    case JsonValue::Type::Dict: return a.o_ == b.o_;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The reader

namespace {

enum class Token : std::uint8_t {
  NONE,
  CURLY_OPEN,
  CURLY_CLOSE,
  SQUARED_OPEN,
  SQUARED_CLOSE,
  COLON,
  COMMA,
  STRING,
  NUMBER,
  TRUE,
  FALSE,
  NULL_
};

inline bool IsHex(unsigned char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline unsigned HexValue(unsigned char c) noexcept {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

inline bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

inline bool IsDelimiter(unsigned char c) noexcept {
  return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == '"';
}

// Byte length of the Unicode white space character at p (0 when there is none). Covers the
// ASCII controls 9-13 and space, U+0085, and the space, line and paragraph separators.
std::size_t WhiteSpaceLength(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char c = *p;
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  const std::size_t left = static_cast<std::size_t>(end - p);
  if (c == 0xC2 && left >= 2) return (p[1] == 0x85 || p[1] == 0xA0) ? 2 : 0;
  if (left < 3) return 0;
  const unsigned char b = p[1], d = p[2];
  if (c == 0xE1) return (b == 0x9A && d == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE2) {
    if (b == 0x80) return (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF) ? 3 : 0;
    return (b == 0x81 && d == 0x9F) ? 3 : 0;  // U+205F
  }
  if (c == 0xE3) return (b == 0x80 && d == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at p, or 0 when it is not one (overlong forms,
// encoded surrogates and values past U+10FFFF included).
std::size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char c = *p;
  const std::size_t left = static_cast<std::size_t>(end - p);
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return (left >= 2 && cont(p[1])) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// Bytes that end a number or word without further decoding: ASCII white space and delimiters.
// (Non-ASCII white space also ends one; that is left to the slower general path.)
constexpr bool IsPlainTerminator(unsigned char c) noexcept {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == '{' || c == '}' || c == '[' || c == ']' ||
         c == ',' || c == ':' || c == '"';
}

struct TerminatorTable {
  bool at[256];
  constexpr TerminatorTable() : at() {
    for (int c = 0; c < 256; ++c) at[c] = IsPlainTerminator(static_cast<unsigned char>(c));
  }
};
constexpr TerminatorTable kTerminators;

// First byte in [p, end) that is a quote, a backslash or not ASCII (end when there is none).
// Eight bytes at a time: string bodies are mostly plain text.
inline const unsigned char* SkipPlainText(const unsigned char* p, const unsigned char* end) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t slash = w ^ (kOnes * '\\');
    const std::uint64_t special = ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | w;
    const std::uint64_t hit = special & kHigh;
    if (hit != 0) {
      // The lowest flagged byte is exact (a false flag only ever sits above a true one), so on a
      // little-endian machine its position comes straight from the bit index.
      if constexpr (std::endian::native == std::endian::little) return p + (std::countr_zero(hit) >> 3);
      break;
    }
    p += 8;
  }
  while (p != end && *p != '"' && *p != '\\' && *p < 0x80) ++p;
  return p;
}

// 10^k as doubles, exact up to 10^22.
constexpr double kPow10Double[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// 10^k for the exponents a 64-bit integer can hold.
constexpr std::uint64_t kPow10[] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL,
                                    10000000000000ULL,
                                    100000000000000ULL,
                                    1000000000000000ULL,
                                    10000000000000000ULL,
                                    100000000000000000ULL,
                                    1000000000000000000ULL,
                                    10000000000000000000ULL};

// The parts of a number word: an optional sign (leading or trailing), a mantissa with an optional
// ".", and an optional exponent. Exponents are clamped far beyond any representable value.
struct NumberParts {
  bool negative = false;
  const unsigned char* intBegin = nullptr;  // digits before "."
  const unsigned char* intEnd = nullptr;
  const unsigned char* fracBegin = nullptr;  // digits after "." (empty range when none)
  const unsigned char* fracEnd = nullptr;
  const unsigned char* numberEnd = nullptr;  // end of the unsigned number (before a trailing sign)
  long exponent = 0;
};

constexpr long kExponentClamp = 100000;

bool SplitNumber(const unsigned char* p, const unsigned char* end, bool allowDot, NumberParts& n) {
  if (p == end) return false;
  if (*p == '-') {
    n.negative = true;
    ++p;
  } else if (end[-1] == '-' || end[-1] == '+') {
    // A trailing sign, as culture-independent parsing allows.
    n.negative = end[-1] == '-';
    --end;
  }
  n.intBegin = p;
  while (p != end && IsDigit(*p)) ++p;
  n.intEnd = p;
  n.fracBegin = n.fracEnd = p;
  if (allowDot && p != end && *p == '.') {
    ++p;
    n.fracBegin = p;
    while (p != end && IsDigit(*p)) ++p;
    n.fracEnd = p;
  }
  if (n.intBegin == n.intEnd && n.fracBegin == n.fracEnd) return false;  // no digit at all
  n.numberEnd = end;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool expNegative = false;
    if (p != end && (*p == '+' || *p == '-')) {
      expNegative = *p == '-';
      ++p;
    }
    if (p == end) return false;
    long e = 0;
    for (; p != end && IsDigit(*p); ++p) {
      if (e < kExponentClamp) e = e * 10 + (*p - '0');
    }
    n.exponent = expNegative ? -e : e;
  }
  return p == end;
}

// A number word without "." as a signed 64-bit integer; 0 when it does not parse, including
// when the value lies outside the 64-bit range or (through a negative exponent) is not whole.
std::int64_t ParseInteger(const unsigned char* p, const unsigned char* end) {
  NumberParts n;
  if (!SplitNumber(p, end, false, n)) return 0;
  const unsigned char* first = n.intBegin;
  const unsigned char* last = n.intEnd;
  while (first != last && *first == '0') ++first;
  if (first == last) return 0;
  long exponent = n.exponent;
  // A negative exponent may only strike trailing zeros.
  while (exponent < 0 && last != first && last[-1] == '0') {
    --last;
    ++exponent;
  }
  if (exponent < 0) return 0;
  if (last - first > 20) return 0;
  std::uint64_t value = 0;
  for (const unsigned char* d = first; d != last; ++d) {
    const std::uint64_t digit = static_cast<std::uint64_t>(*d - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  if (exponent > 19) return 0;
  const std::uint64_t scale = kPow10[exponent];
  if (value > std::numeric_limits<std::uint64_t>::max() / scale) return 0;
  value *= scale;
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (n.negative) {
    if (value > kMaxPositive + 1) return 0;
    return value == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(value);
  }
  if (value > kMaxPositive) return 0;
  return static_cast<std::int64_t>(value);
}

// A number word with "." as a double; 0.0 when it does not parse. Values too large for a double
// give an infinity of their sign and values too small a zero of their sign, as IEEE rounding does.
double ParseDouble(const unsigned char* p, const unsigned char* end) {
  NumberParts n;
  if (!SplitNumber(p, end, true, n)) return 0.0;
  // from_chars reads the unsigned part; the sign (leading or trailing) is applied afterwards.
  const char* first = reinterpret_cast<const char*>(n.intBegin);
  const char* numberEnd = reinterpret_cast<const char*>(n.numberEnd);
  double value = 0.0;
  const auto result = std::from_chars(first, numberEnd, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Decide overflow or underflow from where the first significant digit sits.
    long magnitude = 0;
    const unsigned char* d = n.intBegin;
    while (d != n.intEnd && *d == '0') ++d;
    if (d != n.intEnd) {
      magnitude = static_cast<long>(n.intEnd - d);
    } else {
      const unsigned char* f = n.fracBegin;
      while (f != n.fracEnd && *f == '0') ++f;
      magnitude = -static_cast<long>(f - n.fracBegin);
    }
    value = magnitude + n.exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc() || result.ptr != numberEnd) {
    return 0.0;
  }
  return n.negative ? -value : value;
}

// Working storage of the reader: the contents of the containers still open, innermost last.
struct ReaderScratch {
  // Members of the open objects, one stack per nesting depth: a value is read straight into its
  // member, whose storage the containers nested in it (one level deeper) cannot move.
  std::vector<std::vector<JsonDict::Member>> members;
  // Elements of the open arrays, likewise by depth.
  std::vector<std::vector<JsonValue>> items;
  // Key hashes of the open objects that have outgrown a linear scan.
  std::vector<std::uint64_t> hashes;
  // Hash tables of those objects, one after the other.
  std::vector<std::uint64_t> tables;
  // Decoding buffer for strings with escapes or non-ASCII bytes.
  std::string text;
  bool busy = false;
};

// Marks scratch storage in use for one parse. Afterwards it is emptied (a parse cut short by an
// exception leaves values behind), and storage grown past kKeepBytes by an unusually large text
// is given back rather than held for the life of the thread.
class ScratchLease {
 public:
  explicit ScratchLease(ReaderScratch& scratch) noexcept : scratch_(scratch) { scratch_.busy = true; }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ~ScratchLease() {
    for (auto& level : scratch_.members) {
      level.clear();
      Trim(level);
    }
    for (auto& level : scratch_.items) {
      level.clear();
      Trim(level);
    }
    scratch_.hashes.clear();
    scratch_.tables.clear();
    Trim(scratch_.hashes);
    Trim(scratch_.tables);
    if (scratch_.text.capacity() > kKeepBytes) std::string().swap(scratch_.text);
    scratch_.busy = false;
  }

 private:
  static constexpr std::size_t kKeepBytes = std::size_t{1} << 20;

  template <typename T>
  static void Trim(std::vector<T>& v) noexcept {
    if (v.capacity() * sizeof(T) > kKeepBytes) std::vector<T>().swap(v);
  }

  ReaderScratch& scratch_;
};

}  // namespace

// Reads one text, building each container in place.
class JsonReader {
 public:
  JsonReader(const unsigned char* begin, const unsigned char* end, ReaderScratch& scratch)
      : begin_(begin), p_(begin), end_(end), scratch_(scratch) {}

  JsonValue ReadTop() {
    if (p_ == end_) Fail("JSON text is empty");
    return ParseValue();
  }

 private:
  [[noreturn]] void Fail(const char* what) const {
    throw JsonException(what, static_cast<std::size_t>(p_ - begin_));
  }

  // Skips white space before a token. Running out of text inside an open object or array is a
  // cut-off text; at the top level it simply means there is no value.
  void EatWhitespace() {
    while (p_ != end_) {
      const unsigned char c = *p_;
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        ++p_;
        continue;
      }
      if (c < 0x80 && c > ' ') return;
      const std::size_t n = WhiteSpaceLength(p_, end_);
      if (n == 0) return;
      p_ += n;
    }
    if (depth_ > 0) Fail("JSON text ends inside an object or array");
  }

  // Classifies the next token. Commas and words are consumed here; every other token is left
  // for the code that handles it.
  Token NextToken() {
    EatWhitespace();
    if (p_ == end_) return Token::NONE;
    switch (*p_) {
      case '{': return Token::CURLY_OPEN;
      case '}': return Token::CURLY_CLOSE;
      case '[': return Token::SQUARED_OPEN;
      case ']': return Token::SQUARED_CLOSE;
      case ',': ++p_; return Token::COMMA;
      case '"': return Token::STRING;
      case ':': return Token::COLON;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        return Token::NUMBER;
      default: break;
    }
    const unsigned char* word = p_;
    SkipWord();
    const std::string_view w(reinterpret_cast<const char*>(word), static_cast<std::size_t>(p_ - word));
    if (w == "true") return Token::TRUE;
    if (w == "false") return Token::FALSE;
    if (w == "null") return Token::NULL_;
    return Token::NONE;
  }

  // Advances past the characters up to the next white space or delimiter.
  void SkipWord() {
    while (p_ != end_) {
      const unsigned char c = *p_;
      if (IsDelimiter(c) || c == ' ' || (c >= 0x09 && c <= 0x0D)) return;
      if (c >= 0x80 && WhiteSpaceLength(p_, end_) != 0) return;
      ++p_;
    }
  }

  // A value starting at the next token. A token that starts no value reads as null and stays
  // where it is, for the enclosing container to deal with.
  JsonValue ParseValue() { return ParseByToken(NextToken()); }

  JsonValue ParseByToken(Token token) {
    switch (token) {
      case Token::STRING: return JsonValue(ParseString());
      case Token::NUMBER: return ParseNumber();
      case Token::CURLY_OPEN: return ParseObject();
      case Token::SQUARED_OPEN: return ParseArray();
      case Token::TRUE: return JsonValue(true);
      case Token::FALSE: return JsonValue(false);
      default: return JsonValue();
    }
  }

  // Gives up on a container nested too deeply to read: skips to its closing bracket (nested
  // brackets counted, strings passed over) so the enclosing container reads on after it, and
  // yields null.
  JsonValue SkipContainer(int open) {
    while (open > 0) {
      if (p_ == end_) Fail("JSON text ends inside an object or array");
      const unsigned char c = *p_++;
      if (c == '{' || c == '[') {
        ++open;
      } else if (c == '}' || c == ']') {
        --open;
      } else if (c == '"') {
        while (p_ != end_ && *p_ != '"') p_ += (*p_ == '\\' && end_ - p_ > 1) ? 2 : 1;
        if (p_ != end_) ++p_;
      }
    }
    return JsonValue();
  }

  // Members and elements gather on the scratch stacks and move into storage of their final size
  // once the container closes; the hash index is grown in scratch too and copied over whole. Each
  // container therefore costs one block (plus one for a large object's index) and nothing is
  // reallocated while the tree grows.
  JsonValue ParseObject() {
    ++p_;  // {
    if (depth_ >= Json::kMaxDepth) return SkipContainer(1);
    const int depth = ++depth_;
    ReaderScratch& s = scratch_;
    if (s.members.size() <= static_cast<std::size_t>(depth)) s.members.resize(static_cast<std::size_t>(depth) + 1);
    // Only this object adds to its level; deeper containers may move the level's vector object
    // (never its elements), so the level is looked up again after each value.
    const std::size_t base = s.members[depth].size();
    const std::size_t hashBase = s.hashes.size();
    const std::size_t tableBase = s.tables.size();
    // Slots of this object's index (at tableBase), 0 while a linear scan does.
    std::uint32_t slotCount = 0;
    for (;;) {
      const Token token = NextToken();
      if (token == Token::COMMA) continue;
      if (token == Token::CURLY_CLOSE) {
        ++p_;
        break;
      }
      if (token != Token::STRING) {
        // No member name here (an unknown word, a number, a bracket ...).
        return DropObject(base, hashBase, tableBase);
      }
      JsonString name = ParseString();
      if (NextToken() != Token::COLON) return DropObject(base, hashBase, tableBase);
      ++p_;  // :
      std::vector<JsonDict::Member>& level = s.members[depth];
      const std::size_t count = level.size() - base;
      std::uint64_t hash = 0;
      std::size_t at = JsonDict::npos;
      if (slotCount != 0) {
        hash = HashKey(name.view());
        at = Probe(s.tables.data() + tableBase, slotCount, level.data() + base, name.view(), hash);
      } else {
        const JsonDict::Member* members = level.data() + base;
        const std::string_view key = name.view();
        for (std::size_t i = 0; i < count; ++i) {
          if (members[i].first == key) {
            at = i;
            break;
          }
        }
      }
      // A repeated name keeps its first position and takes the latest value.
      if (at != JsonDict::npos) {
        JsonDict::Member& member = level[base + at];
        JsonValue value = ParseValue();
        member.second = std::move(value);
        continue;
      }
      JsonDict::Member& member =
          level.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(name)), std::forward_as_tuple());
      ReadInto(member.second);
      if (slotCount != 0) {
        s.hashes.push_back(hash);
        if ((count + 1) * 2 > slotCount) {
          slotCount *= 2;
          RebuildTable(tableBase, slotCount, hashBase);
        } else {
          Insert(s.tables.data() + tableBase, slotCount, count, hash);
        }
      } else if (count + 1 > kLinearLimit) {
        const std::vector<JsonDict::Member>& members = s.members[depth];
        for (std::size_t i = base; i < members.size(); ++i) s.hashes.push_back(HashKey(members[i].first.view()));
        slotCount = 16;
        while (slotCount < (count + 1) * 2) slotCount *= 2;
        RebuildTable(tableBase, slotCount, hashBase);
      }
    }
    --depth_;
    std::vector<JsonDict::Member>& level = s.members[depth];
    JsonValue result{JsonDict()};
    JsonDict& dict = *result.AsDict();
    const auto first = level.begin() + static_cast<std::ptrdiff_t>(base);
    dict.members_.reserve(level.size() - base);
    for (auto it = first; it != level.end(); ++it) dict.members_.emplace_back(std::move(it->first), std::move(it->second));
    level.erase(first, level.end());
    if (slotCount != 0) {
      dict.slots_.reset(new std::uint64_t[std::size_t{slotCount} + 1]);
      dict.slots_[0] = slotCount;
      std::memcpy(dict.slots_.get() + 1, s.tables.data() + tableBase, std::size_t{slotCount} * sizeof(std::uint64_t));
      s.tables.resize(tableBase);
      s.hashes.resize(hashBase);
    }
    return result;
  }

  // Reads the next value into `slot`, a null value in place: the result is built where it stays
  // rather than in a temporary that is then copied over.
  void ReadInto(JsonValue& slot) { ReadInto(slot, NextToken()); }

  void ReadInto(JsonValue& slot, Token token) {
    try {
      if (token == Token::STRING) {
        slot.type_ = JsonValue::Type::String;
        new (&slot.s_) JsonString();
        ParseString(slot.s_);
      } else {
        new (&slot) JsonValue(ParseByToken(token));
      }
    } catch (...) {
      // Whatever the failed read left there (a string is set only once it is complete), the slot
      // holds a plain null again.
      new (&slot) JsonValue();
      throw;
    }
  }

  // Drops what a faulty object had gathered. Its null stands where the fault was seen: nothing
  // more is read, so the enclosing container goes on from that token.
  JsonValue DropObject(std::size_t base, std::size_t hashBase, std::size_t tableBase) {
    std::vector<JsonDict::Member>& level = scratch_.members[static_cast<std::size_t>(depth_--)];
    level.erase(level.begin() + static_cast<std::ptrdiff_t>(base), level.end());
    scratch_.hashes.resize(hashBase);
    scratch_.tables.resize(tableBase);
    return JsonValue();
  }

  // Position of the member named `key`, or npos. Same probing as JsonDict::IndexOf.
  static std::size_t Probe(const std::uint64_t* slots, std::uint32_t slotCount, const JsonDict::Member* members,
                           std::string_view key, std::uint64_t hash) noexcept {
    const std::uint32_t mask = slotCount - 1;
    const std::uint64_t tag = hash & 0xFFFFFFFF00000000ULL;
    for (std::uint32_t s = static_cast<std::uint32_t>(hash) & mask;; s = (s + 1) & mask) {
      const std::uint64_t slot = slots[s];
      if (slot == 0) return JsonDict::npos;
      if ((slot & 0xFFFFFFFF00000000ULL) != tag) continue;
      const std::size_t i = static_cast<std::uint32_t>(slot) - 1;
      if (members[i].first == key) return i;
    }
  }

  static void Insert(std::uint64_t* slots, std::uint32_t slotCount, std::size_t i, std::uint64_t hash) noexcept {
    const std::uint32_t mask = slotCount - 1;
    std::uint32_t s = static_cast<std::uint32_t>(hash) & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = (hash & 0xFFFFFFFF00000000ULL) | static_cast<std::uint32_t>(i + 1);
  }

  // Replaces the innermost object's table (at tableBase, the top of the table stack) by one of
  // `count` slots over the members whose hashes start at hashBase.
  void RebuildTable(std::size_t tableBase, std::uint32_t count, std::size_t hashBase) {
    std::vector<std::uint64_t>& tables = scratch_.tables;
    tables.resize(tableBase);
    tables.resize(tableBase + count, 0);
    const std::vector<std::uint64_t>& hashes = scratch_.hashes;
    for (std::size_t i = hashBase; i < hashes.size(); ++i) Insert(tables.data() + tableBase, count, i - hashBase, hashes[i]);
  }

  JsonValue ParseArray() {
    ++p_;  // [
    if (depth_ >= Json::kMaxDepth) return SkipContainer(1);
    const int depth = ++depth_;
    ReaderScratch& s = scratch_;
    if (s.items.size() <= static_cast<std::size_t>(depth)) s.items.resize(static_cast<std::size_t>(depth) + 1);
    const std::size_t base = s.items[depth].size();
    for (;;) {
      const Token token = NextToken();
      if (token == Token::COMMA) continue;
      if (token == Token::SQUARED_CLOSE) {
        ++p_;
        break;
      }
      std::vector<JsonValue>& level = s.items[depth];
      if (token == Token::NONE) {
        // An unknown word: the list is null from here, as for an object.
        --depth_;
        level.erase(level.begin() + static_cast<std::ptrdiff_t>(base), level.end());
        return JsonValue();
      }
      if (token == Token::CURLY_CLOSE || token == Token::COLON) {
        // Starts no value and no list step would ever consume it: taken as one null element,
        // so a read of any text ends.
        ++p_;
        level.emplace_back();
        continue;
      }
      ReadInto(level.emplace_back(), token);
    }
    --depth_;
    std::vector<JsonValue>& level = s.items[depth];
    const auto first = level.begin() + static_cast<std::ptrdiff_t>(base);
    JsonValue result{JsonList(std::make_move_iterator(first), std::make_move_iterator(level.end()))};
    level.erase(first, level.end());
    return result;
  }

  // Reads a quoted string; p_ is at the opening quote. An unterminated string ends with the text.
  JsonString ParseString() {
    JsonString text;
    ParseString(text);
    return text;
  }

  // The same into `text`, which must be empty: a string value is decoded straight into its slot.
  void ParseString(JsonString& text) {
    ++p_;  // "
    // Fast path: plain ASCII up to the closing quote needs no decoding.
    const unsigned char* start = p_;
    const unsigned char* q = SkipPlainText(p_, end_);
    if (q != end_ && *q == '"') {
      p_ = q + 1;
      text.Assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(q - start));
      return;
    }
    std::string& out = scratch_.text;
    out.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(q - start));
    p_ = q;
    // A high surrogate from a \u escape waiting for its low half.
    std::uint32_t pendingHigh = 0;
    auto flushPending = [&] {
      if (pendingHigh != 0) {
        AppendUtf8(out, kReplacement);
        pendingHigh = 0;
      }
    };
    while (p_ != end_) {
      const unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        break;
      }
      if (c == '\\') {
        ++p_;
        if (p_ == end_) break;
        const unsigned char e = *p_++;
        if (e == 'u') {
          if (end_ - p_ < 4) {
            p_ = end_;
            Fail("JSON text ends inside a \\u escape");
          }
          if (!IsHex(p_[0]) || !IsHex(p_[1]) || !IsHex(p_[2]) || !IsHex(p_[3])) {
            Fail("\\u escape is not followed by four hexadecimal digits");
          }
          const std::uint32_t unit = (HexValue(p_[0]) << 12) | (HexValue(p_[1]) << 8) |
                                     (HexValue(p_[2]) << 4) | HexValue(p_[3]);
          p_ += 4;
          const bool high = unit >= 0xD800 && unit <= 0xDBFF;
          const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
          if (pendingHigh != 0 && low) {
            AppendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
            pendingHigh = 0;
            continue;
          }
          flushPending();
          if (high) {
            pendingHigh = unit;
          } else {
            AppendUtf8(out, low ? kReplacement : unit);
          }
          continue;
        }
        char decoded;
        switch (e) {
          case '"': decoded = '"'; break;
          case '\\': decoded = '\\'; break;
          case '/': decoded = '/'; break;
          case 'b': decoded = '\b'; break;
          case 'f': decoded = '\f'; break;
          case 'n': decoded = '\n'; break;
          case 'r': decoded = '\r'; break;
          case 't': decoded = '\t'; break;
          default:
            // Unknown escapes are dropped, together with the whole character they name.
            if (e >= 0x80) {
              const std::size_t len = Utf8SequenceLength(p_ - 1, end_);
              if (len > 1) p_ += len - 1;
            }
            continue;
        }
        flushPending();
        out.push_back(decoded);
        continue;
      }
      flushPending();
      if (c < 0x80) {
        // A run of plain text goes across in one piece.
        const unsigned char* run = SkipPlainText(p_ + 1, end_);
        out.append(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(run - p_));
        p_ = run;
        continue;
      }
      const std::size_t len = Utf8SequenceLength(p_, end_);
      if (len == 0) {
        // Not UTF-8: one replacement character per stray byte keeps the result well formed.
        AppendUtf8(out, kReplacement);
        ++p_;
      } else {
        out.append(reinterpret_cast<const char*>(p_), len);
        p_ += len;
      }
    }
    flushPending();
    text.Assign(out.data(), out.size());
  }

  JsonValue ParseNumber() {
    // Fast path for the common shapes: an optional "-", up to 18 digits, and optionally a "."
    // with digits, 15 significant digits at most, ended by white space or a delimiter. Those
    // give exactly what the general path below gives: the integer fits, and the double is a
    // quotient of two exactly representable values, which IEEE division rounds correctly.
    const unsigned char* q = p_;
    const bool negative = *q == '-';
    if (negative) ++q;
    const unsigned char* digits = q;
    std::uint64_t mantissa = 0;
    while (q != end_ && IsDigit(*q) && q - digits < 19) mantissa = mantissa * 10 + (*q++ - '0');
    const std::ptrdiff_t intDigits = q - digits;
    if (intDigits <= 18) {
      if (q == end_ || kTerminators.at[*q]) {
        if (intDigits > 0) {
          p_ = q;
          const auto value = static_cast<std::int64_t>(mantissa);
          return JsonValue(negative ? -value : value);
        }
      } else if (*q == '.') {
        const unsigned char* frac = ++q;
        while (q != end_ && IsDigit(*q) && (q - frac) + intDigits < 16) mantissa = mantissa * 10 + (*q++ - '0');
        const std::ptrdiff_t fracDigits = q - frac;
        if (intDigits + fracDigits > 0 && intDigits + fracDigits <= 15 && (q == end_ || kTerminators.at[*q])) {
          p_ = q;
          const double value = static_cast<double>(mantissa) / kPow10Double[fracDigits];
          return JsonValue(negative ? -value : value);
        }
      }
    }
    const unsigned char* word = p_;
    bool hasDot = false;
    while (p_ != end_) {
      const unsigned char c = *p_;
      if (IsDelimiter(c) || c == ' ' || (c >= 0x09 && c <= 0x0D)) break;
      if (c >= 0x80 && WhiteSpaceLength(p_, end_) != 0) break;
      hasDot |= c == '.';
      ++p_;
    }
    if (hasDot) return JsonValue(ParseDouble(word, p_));
    return JsonValue(ParseInteger(word, p_));
  }

  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  int depth_ = 0;
  ReaderScratch& scratch_;
};

JsonValue Json::Deserialize(const char* text) {
  if (text == nullptr) return JsonValue();
  return Deserialize(std::string_view(text));
}

JsonValue Json::Deserialize(std::string_view text) {
  // The scratch stacks keep their capacity from one text to the next, so parsing a document of a
  // familiar size allocates only the tree itself. A nested call (none exists today) would get
  // stacks of its own.
  thread_local ReaderScratch shared;
  ReaderScratch local;
  ReaderScratch& scratch = shared.busy ? local : shared;
  const ScratchLease lease(scratch);
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  JsonReader reader(begin, begin + text.size(), scratch);
  return reader.ReadTop();
}

}  // namespace KelvoUtils
