#pragma once
// Collections and models that say when they change, so a stat holding one as text can write it
// again. Items that are observable models (held as std::shared_ptr<M>, M derived from
// IObservableModel) are watched too: a change inside an item raises the collection's Changed.
// Removing or clearing items stops watching them.
//
// Both collections are written as JSON records by engine::serial: a list as {"_list":[...]}, a
// dictionary as its parallel arrays {"_keys":[...],"_values":[...]}.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/event.h"
#include "engine/serial/record.h"

namespace Plugins::Utility {

// A model whose properties raise PropertyChanged when they change.
class IObservableModel {
 public:
  virtual ~IObservableModel() = default;
  engine::Event<> PropertyChanged;
};

namespace detail {
template <class T>
struct ModelOf {
  static IObservableModel* Get(const T&) { return nullptr; }
};
template <class M>
  requires std::is_base_of_v<IObservableModel, M>
struct ModelOf<std::shared_ptr<M>> {
  static IObservableModel* Get(const std::shared_ptr<M>& m) { return m.get(); }
};

// Watches the models among a collection's items; forgets them when they leave.
class ItemWatch {
 public:
  void Watch(IObservableModel* model, engine::Event<>& changed) {
    if (!model) return;
    links_.emplace_back(model, model->PropertyChanged.Connect([&changed] { changed.Raise(); }));
  }
  void Forget(IObservableModel* model) {
    if (!model) return;
    for (std::size_t i = links_.size(); i-- > 0;)
      if (links_[i].first == model) {
        links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
  }
  void Clear() { links_.clear(); }

 private:
  std::vector<std::pair<IObservableModel*, engine::ScopedConnection>> links_;
};
}  // namespace detail

template <class T>
class ObservableList {
 public:
  ObservableList() = default;
  ObservableList(const ObservableList&) = delete;
  ObservableList& operator=(const ObservableList&) = delete;

  // Raised after every mutation, and when a model item changes.
  engine::Event<> Changed;

  std::size_t Count() const { return _list.size(); }
  const T& operator[](std::size_t i) const { return _list.at(i); }
  const std::vector<T>& Items() const { return _list; }
  bool Contains(const T& item) const {
    for (const T& e : _list)
      if (e == item) return true;
    return false;
  }

  void Add(T item) {
    _watch.Watch(detail::ModelOf<T>::Get(item), Changed);
    _list.push_back(std::move(item));
    Changed.Raise();
  }
  // Removes the first equal item; false when there is none.
  bool Remove(const T& item) {
    for (std::size_t i = 0; i < _list.size(); ++i)
      if (_list[i] == item) {
        RemoveAt(i);
        return true;
      }
    return false;
  }
  // Throws std::out_of_range for a bad index.
  void RemoveAt(std::size_t i) {
    _watch.Forget(detail::ModelOf<T>::Get(_list.at(i)));
    _list.erase(_list.begin() + static_cast<std::ptrdiff_t>(i));
    Changed.Raise();
  }
  void Clear() {
    _watch.Clear();
    _list.clear();
    Changed.Raise();
  }
  // Replaces item i; throws std::out_of_range for a bad index.
  void SetItem(std::size_t i, T item) {
    _watch.Forget(detail::ModelOf<T>::Get(_list.at(i)));
    _watch.Watch(detail::ModelOf<T>::Get(item), Changed);
    _list[i] = std::move(item);
    Changed.Raise();
  }

  // Fills the list from its written form (nothing is raised); for the stat that rebuilds it.
  bool Read(const engine::serial::Json& j, engine::serial::Failure& f) {
    std::vector<T> items;
    if (!j.is_object()) return engine::serial::detail::Expected("an object", j, f);
    if (auto it = j.find("_list"); it != j.end() && !engine::serial::Codec<std::vector<T>>::Read(*it, items, f))
      return engine::serial::detail::InMember("_list", f);
    _watch.Clear();
    _list = std::move(items);
    for (const T& e : _list) _watch.Watch(detail::ModelOf<T>::Get(e), Changed);
    return true;
  }
  bool Write(std::string& out, engine::serial::Failure& f) const {
    out += "{\"_list\":";
    if (!engine::serial::Codec<std::vector<T>>::Write(out, _list, f)) return engine::serial::detail::InMember("_list", f);
    out += '}';
    return true;
  }

 private:
  std::vector<T> _list;
  detail::ItemWatch _watch;
};

template <class TKey, class TValue>
class ObservableDict {
 public:
  ObservableDict() = default;
  ObservableDict(const ObservableDict&) = delete;
  ObservableDict& operator=(const ObservableDict&) = delete;

  // Raised after every mutation, and when a model value changes.
  engine::Event<> Changed;

  std::size_t Count() const { return _dict.size(); }
  bool ContainsKey(const TKey& key) const { return Index(key) != npos; }
  // The value under `key`, or nullptr.
  const TValue* Find(const TKey& key) const {
    std::size_t i = Index(key);
    return i == npos ? nullptr : &_dict[i].second;
  }
  const std::vector<std::pair<TKey, TValue>>& Entries() const { return _dict; }

  // Adds a new entry; false (nothing raised) when the key exists.
  bool Add(TKey key, TValue value) {
    if (ContainsKey(key)) return false;
    _watch.Watch(detail::ModelOf<TValue>::Get(value), Changed);
    _dict.emplace_back(std::move(key), std::move(value));
    Changed.Raise();
    return true;
  }
  // Sets or replaces the value under `key`.
  void SetItem(const TKey& key, TValue value) {
    std::size_t i = Index(key);
    if (i != npos) _watch.Forget(detail::ModelOf<TValue>::Get(_dict[i].second));
    _watch.Watch(detail::ModelOf<TValue>::Get(value), Changed);
    if (i == npos) {
      _dict.emplace_back(key, std::move(value));
    } else {
      _dict[i].second = std::move(value);
    }
    Changed.Raise();
  }
  bool Remove(const TKey& key) {
    std::size_t i = Index(key);
    if (i == npos) return false;
    _watch.Forget(detail::ModelOf<TValue>::Get(_dict[i].second));
    _dict.erase(_dict.begin() + static_cast<std::ptrdiff_t>(i));
    Changed.Raise();
    return true;
  }
  void Clear() {
    _watch.Clear();
    _dict.clear();
    Changed.Raise();
  }

  // Fills the parallel arrays from the dictionary (before writing).
  void OnBeforeSerialize() const {
    _keys.clear();
    _values.clear();
    for (const auto& [k, v] : _dict) {
      _keys.push_back(k);
      _values.push_back(v);
    }
  }
  // Rebuilds the dictionary from the arrays (after reading); unequal lengths give an empty one.
  void OnAfterDeserialize() {
    _watch.Clear();
    _dict.clear();
    if (_keys.size() == _values.size())
      for (std::size_t i = 0; i < _keys.size(); ++i)
        if (!ContainsKey(_keys[i])) {
          _watch.Watch(detail::ModelOf<TValue>::Get(_values[i]), Changed);
          _dict.emplace_back(_keys[i], _values[i]);
        }
    _keys.clear();
    _values.clear();
  }

  bool Read(const engine::serial::Json& j, engine::serial::Failure& f) {
    using engine::serial::Codec;
    if (!j.is_object()) return engine::serial::detail::Expected("an object", j, f);
    _keys.clear();
    _values.clear();
    if (auto it = j.find("_keys"); it != j.end() && !Codec<std::vector<TKey>>::Read(*it, _keys, f))
      return engine::serial::detail::InMember("_keys", f);
    if (auto it = j.find("_values"); it != j.end() && !Codec<std::vector<TValue>>::Read(*it, _values, f))
      return engine::serial::detail::InMember("_values", f);
    OnAfterDeserialize();
    return true;
  }
  bool Write(std::string& out, engine::serial::Failure& f) const {
    using engine::serial::Codec;
    OnBeforeSerialize();
    out += "{\"_keys\":";
    if (!Codec<std::vector<TKey>>::Write(out, _keys, f)) return engine::serial::detail::InMember("_keys", f);
    out += ",\"_values\":";
    if (!Codec<std::vector<TValue>>::Write(out, _values, f)) return engine::serial::detail::InMember("_values", f);
    out += '}';
    _keys.clear();
    _values.clear();
    return true;
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t Index(const TKey& key) const {
    for (std::size_t i = 0; i < _dict.size(); ++i)
      if (_dict[i].first == key) return i;
    return npos;
  }
  std::vector<std::pair<TKey, TValue>> _dict;
  mutable std::vector<TKey> _keys;
  mutable std::vector<TValue> _values;
  detail::ItemWatch _watch;
};

}  // namespace Plugins::Utility

namespace engine::serial {

// Model items, written as the record they point to (null for none).
template <class M>
  requires Record<M>
struct Codec<std::shared_ptr<M>> {
  static bool Write(std::string& out, const std::shared_ptr<M>& m, Failure& f) {
    if (!m) {
      out += "null";
      return true;
    }
    return Codec<M>::Write(out, *m, f);
  }
  static bool Read(const Json& j, std::shared_ptr<M>& m, Failure& f) {
    if (j.is_null()) {
      m.reset();
      return true;
    }
    auto fresh = std::make_shared<M>();
    if (!Codec<M>::Read(j, *fresh, f)) return false;
    m = std::move(fresh);
    return true;
  }
};

}  // namespace engine::serial
