#pragma once
// Stats that keep a collection or a model, stored as its JSON text in the string stat's Current.
// When the collection (or model) changes, the stat writes the text again and turns dirty.
//
// Their value type, for Get and Set, is the shared pointer to what they wrap:
//   ListStat<T>          std::shared_ptr<ObservableList<T>>
//   DictStat<K, V>       std::shared_ptr<ObservableDict<K, V>>
//   ObjectStat<M>        std::shared_ptr<M>   (M derives from IObservableModel and is a serial record)

#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/serial/record.h"
#include "game/flow/stats/base_stat.h"
#include "game/flow/stats/observable.h"

namespace Plugins::OrvStats::Models {

using Orvanta::Plugins::OrvStats::Models::StatInput;
using Orvanta::Plugins::OrvStats::Models::StringStat;

namespace detail {
// What the collection kinds share: the wrapped value, its change subscription and its text.
// W is the wrapped class, Ptr = std::shared_ptr<W>; Policy reads, writes and watches W.
template <class W, class Policy>
class WrappedStat : public StringStat {
 public:
  using Ptr = std::shared_ptr<W>;

  // An empty collection (a default model).
  WrappedStat() : StringStat("") { Adopt(std::make_shared<W>(), false); }
  // The collection or model described by `text` (empty when the text does not read).
  explicit WrappedStat(const std::string& text) : StringStat("") { Reconstruct(text); }

  std::type_index GetStatType() const override { return typeid(Ptr); }
  bool HoldsCollection() const override { return true; }
  // The wrapped value itself.
  const Ptr& Value() const { return _value; }

  // Reads a stored text into a fresh value and watches it; an unreadable text leaves an empty one
  // (logged), so a damaged save does not stop the game.
  void Reconstruct(const std::string& text) override {
    auto fresh = std::make_shared<W>();
    engine::serial::Failure f;
    std::optional<engine::serial::Json> j = engine::serial::Parse(Policy::Prepare(text), f);
    if (!j || !Policy::Read(*fresh, *j, f)) {
      engine::log::Warning("[" + Orvanta::Plugins::OrvStats::Models::ShortTypeName(typeid(W)) +
                           "] stored text does not read (" + f.Text() + "); starting empty");
      fresh = std::make_shared<W>();
    }
    Adopt(std::move(fresh), false);
  }

 protected:
  std::any Boxed() const override { return _value; }
  bool Assign(const StatInput& in) override {
    const auto* a = std::get_if<std::any>(&in.value);
    const Ptr* p = a ? std::any_cast<Ptr>(a) : nullptr;
    if (!p || !*p) RefuseInput(in);
    if (*p == _value) return false;
    Adopt(*p, true);
    return true;
  }

 private:
  void Adopt(Ptr value, bool dirty) {
    _value = std::move(value);
    _link = Policy::Changed(*_value).Connect([this] { Rewrite(true); });
    Rewrite(dirty);
  }
  void Rewrite(bool dirty) {
    std::string text;
    engine::serial::Failure f;
    if (!Policy::Write(*_value, text, f)) {
      engine::log::Error("[" + Orvanta::Plugins::OrvStats::Models::ShortTypeName(typeid(W)) +
                         "] cannot be written: " + f.Text());
      return;
    }
    Current.Set(text);
    if (dirty) SetIsDirty(true);
  }

  Ptr _value;
  engine::ScopedConnection _link;
};

template <class C>
struct CollectionPolicy {
  static std::string Prepare(const std::string& text) { return text; }
  static bool Read(C& c, const engine::serial::Json& j, engine::serial::Failure& f) { return c.Read(j, f); }
  static bool Write(const C& c, std::string& out, engine::serial::Failure& f) { return c.Write(out, f); }
  static engine::Event<>& Changed(C& c) { return c.Changed; }
};

template <class T>
struct ListPolicy : CollectionPolicy<Plugins::Utility::ObservableList<T>> {
  // Older saves hold the bare array: wrap it into the record the list is written as.
  static std::string Prepare(const std::string& text) {
    return text.find("_list") == std::string::npos ? "{\"_list\":" + text + "}" : text;
  }
};

template <class M>
struct ModelPolicy {
  static std::string Prepare(const std::string& text) { return text; }
  static bool Read(M& m, const engine::serial::Json& j, engine::serial::Failure& f) {
    return engine::serial::Codec<M>::Read(j, m, f);
  }
  static bool Write(const M& m, std::string& out, engine::serial::Failure& f) {
    return engine::serial::Codec<M>::Write(out, m, f);
  }
  static engine::Event<>& Changed(M& m) { return m.PropertyChanged; }
};
}  // namespace detail

template <class T>
class ListStat : public detail::WrappedStat<Plugins::Utility::ObservableList<T>, detail::ListPolicy<T>> {
  using detail::WrappedStat<Plugins::Utility::ObservableList<T>, detail::ListPolicy<T>>::WrappedStat;
};

template <class TKey, class TValue>
class DictStat : public detail::WrappedStat<Plugins::Utility::ObservableDict<TKey, TValue>,
                                            detail::CollectionPolicy<Plugins::Utility::ObservableDict<TKey, TValue>>> {
  using detail::WrappedStat<Plugins::Utility::ObservableDict<TKey, TValue>,
                            detail::CollectionPolicy<Plugins::Utility::ObservableDict<TKey, TValue>>>::WrappedStat;
};

template <class M>
  requires std::is_base_of_v<Plugins::Utility::IObservableModel, M>
class ObjectStat : public detail::WrappedStat<M, detail::ModelPolicy<M>> {
  using detail::WrappedStat<M, detail::ModelPolicy<M>>::WrappedStat;
};

}  // namespace Plugins::OrvStats::Models
