#pragma once
// The utility library's JSON reader and the plain value tree it yields. The reader is lenient in
// the ways backend answers have relied on (optional commas, unknown words become null, anything
// after the first value is ignored) and strict in two places only: a text that stops where the
// reader still needs a character, and a "\u" escape that is not four hexadecimal digits, raise
// JsonException. Every other fault gives null for the innermost object or array holding it, and
// the enclosing container reads on from the token where the fault was seen.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KelvoUtils {

class JsonValue;

// UTF-8 text of a string value or member name. Texts up to kInlineCapacity bytes live inside the
// object, longer ones on the heap: most names and short values then cost no allocation. The bytes
// are not NUL-terminated; use view() or str().
class alignas(8) JsonString {
 public:
  static constexpr std::size_t kInlineCapacity = 31;

  JsonString() noexcept { tag_ = 0; }
  JsonString(std::string_view text) { Assign(text.data(), text.size()); }
  JsonString(const char* text) : JsonString(std::string_view(text)) {}
  JsonString(const std::string& text) : JsonString(std::string_view(text)) {}
  JsonString(const JsonString& other) { Assign(other.data(), other.size()); }
  JsonString(JsonString&& other) noexcept { Steal(other); }
  JsonString& operator=(const JsonString& other);
  JsonString& operator=(JsonString&& other) noexcept;
  ~JsonString() { Release(); }

  // The text (bytes of UTF-8), valid while this object lives unchanged.
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }
  // A std::string copy of the text.
  std::string str() const { return std::string(view()); }
  // First byte of the text.
  const char* data() const noexcept { return tag_ == kHeap ? HeapPtr() : buf_; }
  // Length in bytes.
  std::size_t size() const noexcept { return tag_ == kHeap ? HeapSize() : tag_; }
  bool empty() const noexcept { return size() == 0; }

  friend bool operator==(const JsonString& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  // The reader decodes texts straight into their final place.
  friend class JsonReader;
  static constexpr unsigned char kHeap = 0xFF;

  void Assign(const char* text, std::size_t n) {
    if (n > kInlineCapacity) return AssignHeap(text, n);
    if (n != 0) std::memcpy(buf_, text, n);
    tag_ = static_cast<unsigned char>(n);
  }
  void AssignHeap(const char* text, std::size_t n);
  void Steal(JsonString& other) noexcept {
    std::memcpy(buf_, other.buf_, sizeof buf_);
    tag_ = other.tag_;
    other.tag_ = 0;
  }
  void Release() noexcept {
    if (tag_ == kHeap) delete[] HeapPtr();
    tag_ = 0;
  }
  char* HeapPtr() const noexcept {
    char* p;
    std::memcpy(&p, buf_, sizeof p);
    return p;
  }
  std::size_t HeapSize() const noexcept {
    std::size_t n;
    std::memcpy(&n, buf_ + sizeof(char*), sizeof n);
    return n;
  }

  // Inline bytes, or (when tag_ is kHeap) the heap pointer followed by the length.
  char buf_[kInlineCapacity];
  // Inline length, or kHeap.
  unsigned char tag_;
};

// An array: values in document order.
using JsonList = std::vector<JsonValue>;

// An object: string keys in insertion order; setting an existing key replaces its value in place.
class JsonDict {
 public:
  using Member = std::pair<JsonString, JsonValue>;
  using const_iterator = std::vector<Member>::const_iterator;
  using iterator = std::vector<Member>::iterator;

  JsonDict() noexcept = default;
  JsonDict(const JsonDict& other);
  JsonDict(JsonDict&& other) noexcept = default;
  JsonDict& operator=(const JsonDict& other);
  JsonDict& operator=(JsonDict&& other) noexcept = default;
  ~JsonDict() = default;

  // Number of members.
  std::size_t size() const noexcept;
  // True when there are no members.
  bool empty() const noexcept;
  // Members in insertion order.
  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;
  iterator begin() noexcept;
  iterator end() noexcept;
  // The member at insertion position `i` (0-based); throws std::out_of_range past the end.
  const Member& at(std::size_t i) const;

  // The value under `key`, or nullptr when absent.
  const JsonValue* Find(std::string_view key) const noexcept;
  JsonValue* Find(std::string_view key) noexcept;
  // True when `key` is present.
  bool Contains(std::string_view key) const noexcept { return Find(key) != nullptr; }
  // Stores `value` under `key`: replaces in place when present, appends otherwise.
  void Set(JsonString key, JsonValue value);
  // Removes every member.
  void Clear() noexcept;

  // Same members with equal values in the same order.
  friend bool operator==(const JsonDict& a, const JsonDict& b);

 private:
  friend class JsonReader;
  // Position of `key` (whose HashKey is `hash`) in members_, or npos.
  std::size_t IndexOf(std::string_view key, std::uint64_t hash) const noexcept;
  std::size_t IndexOf(std::string_view key) const noexcept;
  // Adds the position of members_[i], whose key hashes to `hash`, to the index (which must
  // exist and have room).
  void IndexInsert(std::size_t i, std::uint64_t hash) noexcept;
  // Stores a member known to be absent, keeping the index current.
  void Append(JsonString key, JsonValue value, std::uint64_t hash);
  // Builds or widens the hash index once the dictionary is too big for a linear scan.
  void Reindex();

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Number of index slots (a power of two), 0 without an index.
  std::uint32_t SlotCount() const noexcept { return slots_ ? static_cast<std::uint32_t>(slots_[0]) : 0; }
  // The index slots (after the count word).
  std::uint64_t* Slots() const noexcept { return slots_.get() + 1; }

  std::vector<Member> members_;
  // Open-addressing table, absent for small dictionaries. The first word holds the slot count,
  // so the index costs the dictionary one pointer. Each slot holds a member position + 1 in its
  // low half (0 = free) and the key's upper hash bits in its high half, so most probes are
  // settled without touching the member.
  std::unique_ptr<std::uint64_t[]> slots_;
};

// One JSON value: null, bool, 64-bit integer (numbers without "."), double (numbers with "."),
// UTF-8 string, list or dictionary. Moving is cheap; copying is deep.
class JsonValue {
 public:
  enum class Type : std::uint8_t { Null, Bool, Int, Double, String, List, Dict };

  JsonValue() noexcept : type_(Type::Null), i_(0) {}
  JsonValue(std::nullptr_t) noexcept : JsonValue() {}
  JsonValue(bool b) noexcept : type_(Type::Bool), b_(b) {}
  JsonValue(std::int64_t i) noexcept : type_(Type::Int), i_(i) {}
  JsonValue(int i) noexcept : type_(Type::Int), i_(i) {}
  JsonValue(double d) noexcept : type_(Type::Double), d_(d) {}
  JsonValue(JsonString s) noexcept : type_(Type::String), s_(std::move(s)) {}
  JsonValue(const std::string& s) : type_(Type::String), s_(s) {}
  JsonValue(std::string_view s) : type_(Type::String), s_(s) {}
  JsonValue(const char* s) : type_(Type::String), s_(s) {}
  JsonValue(JsonList l) noexcept : type_(Type::List), l_(std::move(l)) {}
  JsonValue(JsonDict d) noexcept : type_(Type::Dict), o_(std::move(d)) {}

  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept { MoveFrom(std::move(other)); }
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept {
    if (this != &other) {
      Destroy();
      MoveFrom(std::move(other));
    }
    return *this;
  }
  ~JsonValue() { DestroyContents(); }

  // Which kind of value this is.
  Type GetType() const noexcept { return type_; }
  bool IsNull() const noexcept { return type_ == Type::Null; }
  bool IsBool() const noexcept { return type_ == Type::Bool; }
  bool IsInt() const noexcept { return type_ == Type::Int; }
  bool IsDouble() const noexcept { return type_ == Type::Double; }
  // True for an integer or a double.
  bool IsNumber() const noexcept { return type_ == Type::Int || type_ == Type::Double; }
  bool IsString() const noexcept { return type_ == Type::String; }
  bool IsList() const noexcept { return type_ == Type::List; }
  bool IsDict() const noexcept { return type_ == Type::Dict; }

  // The boolean, or `fallback` when this is not a boolean.
  bool AsBool(bool fallback = false) const noexcept { return type_ == Type::Bool ? b_ : fallback; }
  // The integer, or `fallback` when this is not an integer (doubles are not truncated).
  std::int64_t AsInt(std::int64_t fallback = 0) const noexcept {
    return type_ == Type::Int ? i_ : fallback;
  }
  // The number as a double (integers widen), or `fallback` when this is not a number.
  double AsDouble(double fallback = 0.0) const noexcept {
    return type_ == Type::Double ? d_ : type_ == Type::Int ? static_cast<double>(i_) : fallback;
  }
  // The UTF-8 text, or `fallback` when this is not a string; valid while this value lives.
  std::string_view AsString(std::string_view fallback = {}) const noexcept {
    return type_ == Type::String ? s_.view() : fallback;
  }
  // The list, or nullptr when this is not a list.
  const JsonList* AsList() const noexcept { return type_ == Type::List ? &l_ : nullptr; }
  JsonList* AsList() noexcept { return type_ == Type::List ? &l_ : nullptr; }
  // The dictionary, or nullptr when this is not a dictionary.
  const JsonDict* AsDict() const noexcept { return type_ == Type::Dict ? &o_ : nullptr; }
  JsonDict* AsDict() noexcept { return type_ == Type::Dict ? &o_ : nullptr; }

  // The member `key` of a dictionary; nullptr when absent or when this is not a dictionary.
  const JsonValue* Find(std::string_view key) const noexcept {
    return type_ == Type::Dict ? o_.Find(key) : nullptr;
  }
  // Number of elements of a list or members of a dictionary; 0 for anything else.
  std::size_t Size() const noexcept {
    return type_ == Type::List ? l_.size() : type_ == Type::Dict ? o_.size() : 0;
  }

  // Same type and equal content (an integer never equals a double).
  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  friend class JsonReader;
  // Trees are built, moved and freed in bulk: these stay inline so scalars cost no call.
  void DestroyContents() noexcept {
    if (type_ == Type::String) {
      s_.~JsonString();
    } else if (type_ > Type::String) {
      DestroyContainer();
    }
  }
  void Destroy() noexcept {
    DestroyContents();
    type_ = Type::Null;
    i_ = 0;
  }
  void DestroyContainer() noexcept;
  void MoveFrom(JsonValue&& other) noexcept {
    // Member-wise, as the standard requires: the containers are not ours to copy as bytes.
    type_ = other.type_;
    switch (type_) {
      case Type::Null: i_ = 0; break;
      case Type::Bool: b_ = other.b_; break;
      case Type::Int: i_ = other.i_; break;
      case Type::Double: d_ = other.d_; break;
      case Type::String: new (&s_) JsonString(std::move(other.s_)); break;
      case Type::List:
        new (&l_) JsonList(std::move(other.l_));
        other.l_.~JsonList();
        break;
      case Type::Dict:
        new (&o_) JsonDict(std::move(other.o_));
        other.o_.~JsonDict();
        break;
    }
    // The source reads as null afterwards.
    other.type_ = Type::Null;
    other.i_ = 0;
  }
  void CopyFrom(const JsonValue& other);

  // Bytes of the largest alternative.
  static constexpr std::size_t kPayloadSize = sizeof(JsonDict) > sizeof(JsonString) ? sizeof(JsonDict)
                                                                                     : sizeof(JsonString);

  Type type_;
  union {
    bool b_;
    std::int64_t i_;
    double d_;
    JsonString s_;
    JsonList l_;
    JsonDict o_;
  };
  static_assert(sizeof(JsonList) <= kPayloadSize);
};

// JsonDict's element accessors need JsonValue complete, so they follow it.
inline std::size_t JsonDict::size() const noexcept { return members_.size(); }
inline bool JsonDict::empty() const noexcept { return members_.empty(); }
inline JsonDict::const_iterator JsonDict::begin() const noexcept { return members_.begin(); }
inline JsonDict::const_iterator JsonDict::end() const noexcept { return members_.end(); }
inline JsonDict::iterator JsonDict::begin() noexcept { return members_.begin(); }
inline JsonDict::iterator JsonDict::end() noexcept { return members_.end(); }
inline const JsonDict::Member& JsonDict::at(std::size_t i) const { return members_.at(i); }

// Raised by Json::Deserialize for a text that stops where a character is still needed, and for a
// "\u" escape that is not four hexadecimal digits. Nothing else escapes the reader.
class JsonException : public std::runtime_error {
 public:
  // `offset` is the byte position in the text where the reader stopped.
  JsonException(const std::string& what, std::size_t offset)
      : std::runtime_error(what), offset_(offset) {}
  // Byte position in the text where reading failed.
  std::size_t Offset() const noexcept { return offset_; }

 private:
  std::size_t offset_;
};

// The reader's static entry points; it keeps no state between calls.
class Json {
 public:
  // Parses a UTF-8 text; a null pointer gives null. Throws JsonException (see above).
  static JsonValue Deserialize(const char* text);
  // Parses a UTF-8 text of `text.size()` bytes. Throws JsonException (see above).
  static JsonValue Deserialize(std::string_view text);

  // Containers nested deeper than this are malformed: they read as null, and the stack stays small.
  static constexpr int kMaxDepth = 512;
};

}  // namespace KelvoUtils
