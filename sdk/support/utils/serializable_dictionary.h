#pragma once
// The dictionary type of every designer-filled table. It enumerates in insertion order and keeps
// two parallel arrays (keys, values) that the content loader fills; OnAfterDeserialize rebuilds
// the dictionary from them only when both exist with the same length.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KelvoUtils::SerializableDictionary {

class SerializableDictionaryBase {
 public:
  virtual ~SerializableDictionaryBase() = default;
  // Fills the arrays from the dictionary, in enumeration order.
  virtual void OnBeforeSerialize() = 0;
  // Rebuilds the dictionary from the arrays when they are both present and of equal length.
  virtual void OnAfterDeserialize() = 0;
};

template <class TKey, class TValue, class TValueStorage>
class SerializableDictionaryBase_ : public SerializableDictionaryBase {
 public:
  using Entry = std::pair<TKey, TValue>;

  // Value at `key`, inserting a default one when absent.
  TValue& operator[](const TKey& key) {
    if (auto it = index_.find(key); it != index_.end()) return entries_[it->second].second;
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, TValue{});
    return entries_.back().second;
  }
  // Value at `key`; throws std::out_of_range when absent.
  const TValue& at(const TKey& key) const {
    auto it = index_.find(key);
    if (it == index_.end()) throw std::out_of_range("key not found in dictionary");
    return entries_[it->second].second;
  }
  // Adds a new entry; throws std::invalid_argument when the key exists.
  void Add(const TKey& key, TValue value) {
    if (!TryAdd(key, std::move(value))) throw std::invalid_argument("an entry with the same key already exists");
  }
  // Adds a new entry; false when the key exists.
  bool TryAdd(const TKey& key, TValue value) {
    if (index_.count(key)) return false;
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
    return true;
  }
  // Sets or overwrites, keeping an existing entry's position.
  void Set(const TKey& key, TValue value) { (*this)[key] = std::move(value); }
  bool Remove(const TKey& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
    Reindex();
    return true;
  }
  bool ContainsKey(const TKey& key) const { return index_.count(key) > 0; }
  bool TryGetValue(const TKey& key, TValue& out) const {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    out = entries_[it->second].second;
    return true;
  }
  const TValue* Find(const TKey& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  std::size_t Count() const { return entries_.size(); }
  void Clear() {
    entries_.clear();
    index_.clear();
  }
  std::vector<TKey> Keys() const {
    std::vector<TKey> out;
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
  }
  std::vector<TValue> Values() const {
    std::vector<TValue> out;
    for (const auto& e : entries_) out.push_back(e.second);
    return out;
  }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // The arrays as loaded from content (either may be missing).
  void SetSerializedArrays(std::optional<std::vector<TKey>> keys, std::optional<std::vector<TValueStorage>> values) {
    keys_ = std::move(keys);
    values_ = std::move(values);
  }
  const std::optional<std::vector<TKey>>& SerializedKeys() const { return keys_; }
  const std::optional<std::vector<TValueStorage>>& SerializedValues() const { return values_; }

  void OnBeforeSerialize() override {
    keys_.emplace();
    values_.emplace(entries_.size());
    std::size_t i = 0;
    for (const auto& e : entries_) {
      keys_->push_back(e.first);
      SetValue(*values_, i++, e.second);
    }
  }
  void OnAfterDeserialize() override {
    if (!keys_ || !values_ || keys_->size() != values_->size()) return;
    Clear();
    for (std::size_t i = 0; i < keys_->size(); ++i) (*this)[(*keys_)[i]] = GetValue(*values_, i);
    keys_.reset();
    values_.reset();
  }

 protected:
  // Reads one element of the values array.
  virtual TValue GetValue(const std::vector<TValueStorage>& storage, std::size_t i) const = 0;
  // Writes one element of the values array.
  virtual void SetValue(std::vector<TValueStorage>& storage, std::size_t i, const TValue& value) const = 0;

 private:
  void Reindex() {
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }
  std::vector<Entry> entries_;
  std::unordered_map<TKey, std::size_t> index_;
  std::optional<std::vector<TKey>> keys_;
  std::optional<std::vector<TValueStorage>> values_;
};

template <class TKey, class TValue>
class SerializableDictionary : public SerializableDictionaryBase_<TKey, TValue, TValue> {
 protected:
  TValue GetValue(const std::vector<TValue>& storage, std::size_t i) const override { return storage[i]; }
  void SetValue(std::vector<TValue>& storage, std::size_t i, const TValue& value) const override { storage[i] = value; }
};

}  // namespace KelvoUtils::SerializableDictionary

