#pragma once
// How designer-set values are read from content files.
//
// Reading happens in two stages so that a template is checked completely before anything exists:
// Compile turns a JSON value into an Assign (a small function that writes the value), reporting
// every problem to the CompileContext; Build runs the Assigns on freshly made components, where
// references find the objects just created through the BuildContext. Compile never touches the
// world, and an Assign can no longer fail.
//
// Codec<V> knows one value type. Supported out of the box: bool, integers, float, double,
// std::string, Vector2, Vector3, Color, registered enums, std::vector of any of these, string- and
// enum-keyed dictionaries (std::map, std::unordered_map and any D<K, V> with Set and Clear),
// references (GameObject*, Transform*, component pointers and Handles of these), TemplateRef,
// Sprite, registered records and std::shared_ptr of registered assets. A module adds a type by
// specialising Codec.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/animation_curve.h"
#include "engine/core/game_object.h"
#include "engine/core/handle.h"
#include "engine/core/math.h"
#include "engine/content/template_ref.h"

namespace engine {

class ComponentRegistry;
class ComponentType;
class ContentService;
class Sprite;

namespace content {

// Content files keep their key order, so dictionaries enumerate as the designer wrote them.
using Json = nlohmann::ordered_json;

// Where the objects of one build are; references look their targets up here.
class BuildContext {
 public:
  // The object at `node` of the template the running Assign was written in.
  GameObject* Object(std::size_t node) const { return objects_[base_ + node]; }
  // Component `index` (in file order) of that object.
  Component* ComponentAt(std::size_t node, std::size_t index) const { return components_[base_ + node][index]; }
  ContentService& service() const { return *service_; }

  // For the builder: the tables and the first node of the template being applied.
  BuildContext(ContentService& service, const std::vector<GameObject*>& objects,
               const std::vector<std::vector<Component*>>& components)
      : service_(&service), objects_(objects), components_(components) {}
  void SetBase(std::size_t base) { base_ = base; }

 private:
  ContentService* service_;
  const std::vector<GameObject*>& objects_;
  const std::vector<std::vector<Component*>>& components_;
  std::size_t base_ = 0;
};

template <class V>
using Assign = std::function<void(V&, const BuildContext&)>;

// Collects errors and answers questions about the template being compiled.
class CompileContext {
 public:
  virtual ~CompileContext() = default;

  const ComponentRegistry& registry() const { return *registry_; }
  ContentService& service() const { return *service_; }

  // Reports a problem with the value being read; the message gets the file, object, component
  // and field in front.
  void Error(std::string_view message);
  bool failed() const { return !errors_.empty(); }
  // The field path being read ("_vehicleList[1].Camera"), empty outside fields.
  const std::string& fieldPath() const { return field_; }
  const std::vector<std::string>& errors() const { return errors_; }

  // Narrows the location for nested values: ".Camera", "[2]", "[\"Red\"]".
  class FieldScope {
   public:
    FieldScope(CompileContext& c, std::string_view part) : c_(c), length_(c.field_.size()) { c.field_ += part; }
    ~FieldScope() { c_.field_.resize(length_); }
    FieldScope(const FieldScope&) = delete;
    FieldScope& operator=(const FieldScope&) = delete;

   private:
    CompileContext& c_;
    std::size_t length_;
  };

  // The object at `path` ("Body/Wheel") in the current template, or nothing.
  virtual std::optional<std::size_t> FindObject(std::string_view path) const = 0;
  // The registered types of that object's components, in file order.
  virtual std::vector<const ComponentType*> ComponentsOf(std::size_t node) const = 0;
  // Checks a template reference: a safe path to an existing file. Returns the error or "".
  virtual std::string CheckTemplatePath(std::string_view path) const = 0;
  // Checks a picture reference the same way, for <root>/<path>.png. Returns the error or "".
  virtual std::string CheckPicturePath(std::string_view path) const = 0;

  // For the loader: where the current value sits.
  void SetLocation(std::string file, std::string object, std::string component) {
    file_ = std::move(file);
    object_ = std::move(object);
    component_ = std::move(component);
    field_.clear();
  }
  void SetField(std::string field) { field_ = std::move(field); }
  // Reports a problem that belongs to no value (the file or an object itself).
  void AddError(std::string message) { errors_.push_back(std::move(message)); }

 protected:
  CompileContext(const ComponentRegistry& registry, ContentService& service)
      : registry_(&registry), service_(&service) {}

 private:
  const ComponentRegistry* registry_;
  ContentService* service_;
  std::vector<std::string> errors_;
  std::string file_, object_, component_, field_;
};

// JSON type of a value, for "expected float, got string".
std::string JsonTypeName(const Json& j);

// Looks up enum names in the registry (defined with it).
std::optional<std::int64_t> EnumValueByName(const ComponentRegistry& r, std::type_index type, std::string_view name);
std::string EnumTypeName(const ComponentRegistry& r, std::type_index type);
// Compiles a registered record type (defined with the registry).
struct RecordCompiler {
  virtual ~RecordCompiler() = default;
};
const RecordCompiler* FindRecord(const ComponentRegistry& r, std::type_index type);
std::string RecordTypeName(const ComponentRegistry& r, std::type_index type);

// A value type kept in files of its own (ComponentRegistry::Asset): how one file's object becomes
// a function that makes a fresh value.
struct AssetKind {
  std::string name;
  std::function<std::function<std::shared_ptr<void>(ContentService&)>(const Json&, CompileContext&)> compile;
};
const AssetKind* FindAsset(const ComponentRegistry& r, std::type_index type);
// The shared value in asset file `path`, read and checked on first use and cached by the content
// service; nullptr with the problems reported to `c` (defined with the content service).
std::shared_ptr<void> LoadAsset(CompileContext& c, std::type_index type, const std::string& path);
// True when components of `type` can be used as a T (checked once per pair, then remembered).
bool ComponentIsA(const ComponentRegistry& r, const ComponentType& type, std::type_index target,
                  const std::function<bool(Component*)>& cast);
const std::string& ComponentTypeName(const ComponentType& type);
const ComponentType* FindComponentType(const ComponentRegistry& r, std::string_view name);
// The registered name of component class `type`, or its C++ name.
std::string ComponentClassName(const ComponentRegistry& r, std::type_index type);

template <class V, class Enable = void>
struct Codec;

// True when number `j` has a finite value as a V: a float field given 1e300 would hold infinity.
template <class V>
bool FitsFloat(const Json& j) {
  return !j.is_number_float() || std::abs(j.get<double>()) <= static_cast<double>(std::numeric_limits<V>::max());
}

// Writes a fixed value; the Assign of every plain value.
template <class V>
Assign<V> Constant(V value) {
  return [value = std::move(value)](V& out, const BuildContext&) { out = value; };
}

template <>
struct Codec<bool> {
  static std::string Name(const ComponentRegistry&) { return "bool"; }
  static Assign<bool> Compile(const Json& j, CompileContext& c) {
    if (!j.is_boolean()) {
      c.Error("expected bool, got " + JsonTypeName(j));
      return {};
    }
    return Constant(j.get<bool>());
  }
};

template <class V>
struct Codec<V, std::enable_if_t<std::is_integral_v<V> && !std::is_same_v<V, bool>>> {
  static std::string Name(const ComponentRegistry&) { return "int"; }
  static Assign<V> Compile(const Json& j, CompileContext& c) {
    if (!j.is_number_integer()) {
      c.Error("expected int, got " + JsonTypeName(j));
      return {};
    }
    bool fits = j.is_number_unsigned()
                    ? j.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<V>::max())
                    : std::in_range<V>(j.get<std::int64_t>());
    if (!fits) {
      c.Error("value " + j.dump() + " is out of range");
      return {};
    }
    return Constant(j.is_number_unsigned() ? static_cast<V>(j.get<std::uint64_t>()) : static_cast<V>(j.get<std::int64_t>()));
  }
};

template <class V>
struct Codec<V, std::enable_if_t<std::is_floating_point_v<V>>> {
  static std::string Name(const ComponentRegistry&) { return "float"; }
  static Assign<V> Compile(const Json& j, CompileContext& c) {
    if (!j.is_number()) {
      c.Error("expected float, got " + JsonTypeName(j));
      return {};
    }
    if (!FitsFloat<V>(j)) {
      c.Error("value " + j.dump() + " is out of range");
      return {};
    }
    return Constant(j.get<V>());
  }
};

template <>
struct Codec<std::string> {
  static std::string Name(const ComponentRegistry&) { return "string"; }
  static Assign<std::string> Compile(const Json& j, CompileContext& c) {
    if (!j.is_string()) {
      c.Error("expected string, got " + JsonTypeName(j));
      return {};
    }
    return Constant(j.get<std::string>());
  }
};

// Reads an array of exactly `n` numbers into out; reports and returns false otherwise.
bool ReadNumbers(const Json& j, std::size_t n, float* out, std::string_view type, CompileContext& c);

template <>
struct Codec<Vector2> {
  static std::string Name(const ComponentRegistry&) { return "Vector2"; }
  static Assign<Vector2> Compile(const Json& j, CompileContext& c) {
    float v[2];
    if (!ReadNumbers(j, 2, v, "Vector2", c)) return {};
    return Constant(Vector2{v[0], v[1]});
  }
};

template <>
struct Codec<Vector3> {
  static std::string Name(const ComponentRegistry&) { return "Vector3"; }
  static Assign<Vector3> Compile(const Json& j, CompileContext& c) {
    float v[3];
    if (!ReadNumbers(j, 3, v, "Vector3", c)) return {};
    return Constant(Vector3{v[0], v[1], v[2]});
  }
};

// "#RRGGBB", "#RRGGBBAA", [r, g, b] or [r, g, b, a] with channels in 0..1.
std::optional<Color> ReadColor(const Json& j, CompileContext& c);

template <>
struct Codec<Color> {
  static std::string Name(const ComponentRegistry&) { return "Color"; }
  static Assign<Color> Compile(const Json& j, CompileContext& c) {
    auto color = ReadColor(j, c);
    if (!color) return {};
    return Constant(*color);
  }
};

// A list of keys, each [time, value], [time, value, inTangent, outTangent] or an object with
// those names (tangents default to 0); times must increase.
template <>
struct Codec<AnimationCurve> {
  static std::string Name(const ComponentRegistry&) { return "curve"; }
  static Assign<AnimationCurve> Compile(const Json& j, CompileContext& c);
};

template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static std::string Name(const ComponentRegistry& r) { return EnumTypeName(r, typeid(E)); }
  static std::optional<E> Key(const std::string& name, CompileContext& c) {
    auto v = EnumValueByName(c.registry(), typeid(E), name);
    if (!v) {
      c.Error("'" + name + "' is not a value of " + Name(c.registry()));
      return std::nullopt;
    }
    return static_cast<E>(*v);
  }
  static Assign<E> Compile(const Json& j, CompileContext& c) {
    if (!j.is_string()) {
      c.Error("expected " + Name(c.registry()) + " name, got " + JsonTypeName(j));
      return {};
    }
    auto e = Key(j.get<std::string>(), c);
    if (!e) return {};
    return Constant(*e);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::string Name(const ComponentRegistry& r) { return "list of " + Codec<T>::Name(r); }
  static Assign<std::vector<T>> Compile(const Json& j, CompileContext& c) {
    if (!j.is_array()) {
      c.Error("expected " + Name(c.registry()) + " (an array), got " + JsonTypeName(j));
      return {};
    }
    std::vector<Assign<T>> items;
    items.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      CompileContext::FieldScope at(c, std::string("[") + std::to_string(i) + "]");
      items.push_back(Codec<T>::Compile(j[i], c));
    }
    return [items = std::move(items)](std::vector<T>& out, const BuildContext& b) {
      out.clear();
      out.resize(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) continue;
        T item{};  // through a local: std::vector<bool> has no element references
        items[i](item, b);
        out[i] = std::move(item);
      }
    };
  }
};

// Dictionary keys: strings as they are, enums by name.
template <class K>
struct KeyCodec;
template <>
struct KeyCodec<std::string> {
  static std::optional<std::string> Read(const std::string& key, CompileContext&) { return key; }
  static std::string Name(const ComponentRegistry&) { return "string"; }
};
template <class E>
  requires std::is_enum_v<E>
struct KeyCodec<E> {
  static std::optional<E> Read(const std::string& key, CompileContext& c) { return Codec<E>::Key(key, c); }
  static std::string Name(const ComponentRegistry& r) { return Codec<E>::Name(r); }
};

// Reads a JSON object into a dictionary through `reset(dict)` and `put(dict, key, value)`.
template <class D, class K, class V, class Reset, class Put>
Assign<D> CompileDictionary(const Json& j, CompileContext& c, Reset reset, Put put) {
  if (!j.is_object()) {
    c.Error("expected a table of " + KeyCodec<K>::Name(c.registry()) + " to " + Codec<V>::Name(c.registry()) +
            " (an object), got " + JsonTypeName(j));
    return {};
  }
  std::vector<std::pair<K, Assign<V>>> entries;
  for (auto it = j.begin(); it != j.end(); ++it) {
    CompileContext::FieldScope at(c, "[\"" + it.key() + "\"]");
    auto key = KeyCodec<K>::Read(it.key(), c);
    Assign<V> value = Codec<V>::Compile(it.value(), c);
    if (key) entries.emplace_back(std::move(*key), std::move(value));
  }
  return [entries = std::move(entries), reset, put](D& out, const BuildContext& b) {
    reset(out);
    for (const auto& [key, assign] : entries) {
      V value{};
      if (assign) assign(value, b);
      put(out, key, std::move(value));
    }
  };
}

template <class K, class V>
struct Codec<std::map<K, V>> {
  static std::string Name(const ComponentRegistry& r) { return "table of " + KeyCodec<K>::Name(r) + " to " + Codec<V>::Name(r); }
  static Assign<std::map<K, V>> Compile(const Json& j, CompileContext& c) {
    return CompileDictionary<std::map<K, V>, K, V>(
        j, c, [](auto& d) { d.clear(); }, [](auto& d, const K& k, V v) { d.insert_or_assign(k, std::move(v)); });
  }
};

template <class K, class V>
struct Codec<std::unordered_map<K, V>> {
  static std::string Name(const ComponentRegistry& r) { return "table of " + KeyCodec<K>::Name(r) + " to " + Codec<V>::Name(r); }
  static Assign<std::unordered_map<K, V>> Compile(const Json& j, CompileContext& c) {
    return CompileDictionary<std::unordered_map<K, V>, K, V>(
        j, c, [](auto& d) { d.clear(); }, [](auto& d, const K& k, V v) { d.insert_or_assign(k, std::move(v)); });
  }
};

// Any two-parameter dictionary template with Set(key, value) and Clear(), such as the designer
// tables of the maker's library.
template <template <class, class> class D, class K, class V>
  requires requires(D<K, V> d, K k, V v) {
    d.Set(k, v);
    d.Clear();
  }
struct Codec<D<K, V>> {
  static std::string Name(const ComponentRegistry& r) { return "table of " + KeyCodec<K>::Name(r) + " to " + Codec<V>::Name(r); }
  static Assign<D<K, V>> Compile(const Json& j, CompileContext& c) {
    return CompileDictionary<D<K, V>, K, V>(
        j, c, [](auto& d) { d.Clear(); }, [](auto& d, const K& k, V v) { d.Set(k, std::move(v)); });
  }
};

// ---- references within the same template

// Reads {"object": path, "component": type} / "path" / null; reports and returns nothing on error.
struct ReferenceSpec {
  bool null = false;
  std::size_t node = 0;
  std::optional<std::size_t> component;  // index on that object
};
std::optional<ReferenceSpec> ReadReference(const Json& j, CompileContext& c, const char* targetName,
                                           std::optional<std::type_index> componentType,
                                           const std::function<bool(Component*)>& cast);

template <class T>
struct ReferenceCodec {
  static std::string Name(const ComponentRegistry&) {
    if constexpr (std::is_same_v<T, GameObject>) return "reference to an object";
    else if constexpr (std::is_same_v<T, Transform>) return "reference to a transform";
    else return "reference to a component";
  }
  static std::optional<ReferenceSpec> Read(const Json& j, CompileContext& c) {
    if constexpr (std::is_same_v<T, GameObject> || std::is_same_v<T, Transform>) {
      return ReadReference(j, c, std::is_same_v<T, GameObject> ? "object" : "transform", std::nullopt, {});
    } else {
      static_assert(std::is_base_of_v<Component, T>, "references point at objects, transforms or components");
      return ReadReference(j, c, "component", std::type_index(typeid(T)),
                           [](Component* p) { return dynamic_cast<T*>(p) != nullptr; });
    }
  }
  static T* Resolve(const ReferenceSpec& r, const BuildContext& b) {
    if (r.null) return nullptr;
    if constexpr (std::is_same_v<T, GameObject>) return b.Object(r.node);
    else if constexpr (std::is_same_v<T, Transform>) return &b.Object(r.node)->transform();
    else return dynamic_cast<T*>(b.ComponentAt(r.node, *r.component));
  }
};

template <class T>
  requires(std::is_same_v<T, GameObject> || std::is_same_v<T, Transform> || std::is_base_of_v<Component, T>)
struct Codec<T*> {
  static std::string Name(const ComponentRegistry& r) { return ReferenceCodec<T>::Name(r); }
  static Assign<T*> Compile(const Json& j, CompileContext& c) {
    auto spec = ReferenceCodec<T>::Read(j, c);
    if (!spec) return {};
    return [r = *spec](T*& out, const BuildContext& b) { out = ReferenceCodec<T>::Resolve(r, b); };
  }
};

template <class T>
  requires(std::is_same_v<T, GameObject> || std::is_same_v<T, Transform> || std::is_base_of_v<Component, T>)
struct Codec<Handle<T>> {
  static std::string Name(const ComponentRegistry& r) { return ReferenceCodec<T>::Name(r); }
  static Assign<Handle<T>> Compile(const Json& j, CompileContext& c) {
    auto spec = ReferenceCodec<T>::Read(j, c);
    if (!spec) return {};
    return [r = *spec](Handle<T>& out, const BuildContext& b) { out = Handle<T>(ReferenceCodec<T>::Resolve(r, b)); };
  }
};

// ---- references to other templates

template <>
struct Codec<TemplateRef> {
  static std::string Name(const ComponentRegistry&) { return "template"; }
  static Assign<TemplateRef> Compile(const Json& j, CompileContext& c);
};

// ---- assets: values in files of their own, shared by every field that names the file

template <class V>
  requires std::is_class_v<V>
struct Codec<std::shared_ptr<V>> {
  static std::string Name(const ComponentRegistry& r) {
    const AssetKind* kind = FindAsset(r, typeid(V));
    return kind ? kind->name : RecordTypeName(r, typeid(V)) + " (unregistered asset)";
  }
  // A resource path (shared), an object of fields (a value of this field's own) or null.
  static Assign<std::shared_ptr<V>> Compile(const Json& j, CompileContext& c) {
    if (j.is_null()) return Constant(std::shared_ptr<V>());
    const AssetKind* kind = FindAsset(c.registry(), typeid(V));
    if (!kind) {
      c.Error("type " + Name(c.registry()) + " is not registered as an asset");
      return {};
    }
    if (j.is_string()) {
      std::shared_ptr<void> shared = LoadAsset(c, typeid(V), j.get<std::string>());
      if (!shared) return {};
      return Constant(std::static_pointer_cast<V>(shared));
    }
    if (j.is_object()) {
      auto make = kind->compile(j, c);
      if (!make) return {};
      return [make](std::shared_ptr<V>& out, const BuildContext& b) { out = std::static_pointer_cast<V>(make(b.service())); };
    }
    c.Error("expected a " + kind->name + " (a resource path, an object of its fields or null), got " + JsonTypeName(j));
    return {};
  }
};

// ---- pictures (engine/ui/sprite.h): a resource path or null, checked when the file loads

template <>
struct Codec<Sprite> {
  static std::string Name(const ComponentRegistry&) { return "sprite"; }
  static Assign<Sprite> Compile(const Json& j, CompileContext& c);
};

// ---- records: plain structs registered with ComponentRegistry::Record

template <class V>
struct RecordCompilerOf : RecordCompiler {
  virtual Assign<V> CompileRecord(const Json& j, CompileContext& c) const = 0;
};

template <class V>
  requires(std::is_class_v<V> && std::is_default_constructible_v<V>)
struct Codec<V> {
  static std::string Name(const ComponentRegistry& r) { return RecordTypeName(r, typeid(V)); }
  static Assign<V> Compile(const Json& j, CompileContext& c) {
    const auto* record = static_cast<const RecordCompilerOf<V>*>(FindRecord(c.registry(), typeid(V)));
    if (!record) {
      c.Error("type " + Name(c.registry()) + " is not registered as a record");
      return {};
    }
    return record->CompileRecord(j, c);
  }
};

}  // namespace content
}  // namespace engine
