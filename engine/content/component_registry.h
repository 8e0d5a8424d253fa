#pragma once
// The component types that content files may name, with their designer-set fields.
//
// Each type declares its fields once; loading, defaults and error messages all come from that
// declaration:
//
//   registry.Register<Truck>("Truck")
//       .Field("_speed", &Truck::_speed, 5.0f)           // member, with the default used when a
//       .Field("_wheels", &Truck::_wheels)               // file leaves it out; no default keeps
//       .Property<float>("Mass", [](Truck& t, float m) { t.SetMass(m); }, 1200.0f);  // setters
//
// Private fields are declared from inside the class: give it
//   static void DeclareFields(engine::TypeBuilder<Truck>& t) { t.Field("_speed", &Truck::_speed, 5.0f); }
// and Register<Truck>("Truck") calls it.
//
// A derived type declares only its own fields: the fields of every registered class it derives
// from come with it, outermost base first (a field declared again further down, to give it
// another default, replaces the base's). A base that files should not create on its own is
// declared with RegisterBase<Graphic>("Graphic"). Plain structs used as values (a list of vehicle and
// camera pairs) are declared the same way with Record<T>, enums with Enum<E>.
//
// There is no global registry: each world's ContentService owns one, and every module offers a
// function that registers its types into it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/content/codec.h"
#include "engine/core/component.h"
#include "engine/core/log.h"

namespace engine {

// One designer-set field of T (a component or a record).
template <class T>
struct FieldSpec {
  std::string name;
  std::function<std::string(const ComponentRegistry&)> typeName;
  std::function<content::Assign<T>(const content::Json&, content::CompileContext&)> compile;
  content::Assign<T> applyDefault;  // empty: the member keeps the value its constructor gave it
};

template <class T>
class FieldTable {
 public:
  // Adds a field, replacing one of the same name (so registering a module twice is harmless).
  void Add(FieldSpec<T> spec) {
    for (auto& f : fields_)
      if (f.name == spec.name) {
        f = std::move(spec);
        return;
      }
    fields_.push_back(std::move(spec));
  }
  const std::vector<FieldSpec<T>>& fields() const { return fields_; }
  bool Declares(std::string_view name) const { return Find(name) != nullptr; }
  FieldSpec<T>* Find(std::string_view name) {
    for (auto& f : fields_)
      if (f.name == name) return &f;
    return nullptr;
  }
  const FieldSpec<T>* Find(std::string_view name) const { return const_cast<FieldTable*>(this)->Find(name); }

  // Compiles a JSON object of field values (nullptr: none given). Unknown names are errors;
  // fields left out get their declared defaults.
  content::Assign<T> Compile(const content::Json* values, content::CompileContext& c) const;
  // Compiles the values of the fields declared here, skipping those `hidden` says a derived type
  // redeclares; with `defaults` false a field left out is not touched. No check for unknown names.
  void CompileDeclared(const content::Json* values, content::CompileContext& c, bool defaults,
                       const std::function<bool(std::string_view)>& hidden,
                       std::vector<content::Assign<T>>& steps) const;

 private:
  std::vector<FieldSpec<T>> fields_;
};

namespace content {
// Reports every key of `values` that is not in `declared`; false when `values` is not an object.
bool CheckFieldNames(const Json* values, CompileContext& c, const std::vector<std::string>& declared);
// Reports a whole number outside [min, max]; true for every other value (its codec judges those).
bool CheckRange(const Json& j, long long min, long long max, CompileContext& c);
}  // namespace content

template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(FieldTable<T>& table) : table_(&table) {}

  // A member field with the default written when a file leaves it out. The member may belong to
  // a base class of T.
  template <class V, class B, class D>
    requires std::is_base_of_v<B, T>
  TypeBuilder& Field(std::string name, V B::*member, D&& defaultValue) {
    V def = V(std::forward<D>(defaultValue));
    return Add<V>(std::move(name), [member](T& t, V v) { t.*member = std::move(v); },
                  [member, def](T& t, const content::BuildContext&) { t.*member = def; });
  }
  // A member field without a default: when a file leaves it out it keeps its initial value.
  template <class V, class B>
    requires std::is_base_of_v<B, T>
  TypeBuilder& Field(std::string name, V B::*member) {
    return Add<V>(std::move(name), [member](T& t, V v) { t.*member = std::move(v); }, {});
  }
  // A field written through a setter (units and checks stay with the class).
  template <class V, class D>
  TypeBuilder& Property(std::string name, std::function<void(T&, V)> set, D&& defaultValue) {
    V def = V(std::forward<D>(defaultValue));
    return Add<V>(std::move(name), set, [set, def](T& t, const content::BuildContext&) { set(t, def); });
  }
  template <class V>
  TypeBuilder& Property(std::string name, std::function<void(T&, V)> set) {
    return Add<V>(std::move(name), std::move(set), {});
  }
  // Limits the field declared just before to whole numbers from `min` to `max`, checked at load:
  // a count that sizes a pool or a loop is never taken on trust.
  TypeBuilder& Range(long long min, long long max) {
    FieldSpec<T>* spec = table_->Find(last_);
    if (!spec) return *this;
    spec->compile = [inner = std::move(spec->compile), min, max](const content::Json& j,
                                                                 content::CompileContext& c) -> content::Assign<T> {
      if (!content::CheckRange(j, min, max, c)) return {};
      return inner(j, c);
    };
    return *this;
  }

 private:
  template <class V>
  TypeBuilder& Add(std::string name, std::function<void(T&, V)> set, content::Assign<T> applyDefault) {
    FieldSpec<T> spec;
    spec.name = std::move(name);
    spec.typeName = [](const ComponentRegistry& r) { return content::Codec<V>::Name(r); };
    spec.compile = [set](const content::Json& j, content::CompileContext& c) -> content::Assign<T> {
      content::Assign<V> read = content::Codec<V>::Compile(j, c);
      if (!read) return {};
      return [set, read](T& t, const content::BuildContext& b) {
        V v{};
        read(v, b);
        set(t, std::move(v));
      };
    };
    spec.applyDefault = std::move(applyDefault);
    last_ = spec.name;
    table_->Add(std::move(spec));
    return *this;
  }
  FieldTable<T>* table_;
  std::string last_;  // the field Range applies to
};

// A registered component type: makes instances and compiles their field values. The fields of
// every registered base class come with it (see ComponentRegistry::RegisterBase).
class ComponentType {
 public:
  using Apply = std::function<void(Component&, const content::BuildContext&)>;
  ComponentType(std::string name, std::type_index type, const ComponentRegistry& registry)
      : name_(std::move(name)), type_(type), registry_(&registry) {}
  virtual ~ComponentType() = default;

  const std::string& name() const { return name_; }
  std::type_index type() const { return type_; }
  // True for a base type that content files cannot create (it only lends its fields).
  virtual bool abstract() const = 0;
  // A new, detached instance with its constructor's values; nullptr for an abstract type.
  virtual std::unique_ptr<Component> Create() const = 0;
  // Compiles the "fields" object of one component entry (nullptr: none given), inherited fields
  // included. With `defaults` false (overrides on a copy) fields left out are not touched.
  Apply Compile(const content::Json* fields, content::CompileContext& c, bool defaults = true) const;
  // Declared field names, inherited ones first, in declaration order.
  std::vector<std::string> FieldNames() const;

  // For the registry: whether `c` is an instance of this type (or of a type derived from it).
  virtual bool Accepts(Component& c) const = 0;
  // For the registry: this type's own fields.
  virtual bool DeclaresOwn(std::string_view field) const = 0;
  virtual std::vector<std::string> OwnFieldNames() const = 0;
  virtual void CompileOwn(const content::Json* fields, content::CompileContext& c, bool defaults,
                          const std::function<bool(std::string_view)>& hidden, std::vector<Apply>& steps) const = 0;

 private:
  std::string name_;
  std::type_index type_;
  const ComponentRegistry* registry_;
};

class ComponentRegistry {
 public:
  ComponentRegistry() = default;
  ComponentRegistry(const ComponentRegistry&) = delete;
  ComponentRegistry& operator=(const ComponentRegistry&) = delete;

  // Declares component type T under `name` (made with `new T()`), calling T::DeclareFields when
  // the class has it. Registering the same T again returns the same declaration; a name already
  // taken by another type is an error (logged) and the first type keeps the name.
  template <class T>
  TypeBuilder<T> Register(std::string name) {
    return Register<T>(std::move(name), [] { return std::make_unique<T>(); });
  }
  // As above, with a factory for types without a default constructor.
  template <class T>
  TypeBuilder<T> Register(std::string name, std::function<std::unique_ptr<T>()> factory);

  // Declares a base class whose fields every registered type derived from it inherits; content
  // files cannot create it. Types registered with Register lend their fields the same way.
  template <class T>
  TypeBuilder<T> RegisterBase(std::string name);

  // Declares a plain struct used as a field value (inside lists and tables too).
  template <class V>
  TypeBuilder<V> Record(std::string name);

  // Declares a value type kept in files of its own (a material), with its fields as for a record.
  // A field of type std::shared_ptr<V> then takes the file's resource path, and every field
  // naming the same file shares one value; an object of fields written in place instead gives
  // that field a value of its own.
  template <class V>
  TypeBuilder<V> Asset(std::string name);

  // Declares an enum's value names, as content files write them.
  template <class E>
  void Enum(std::string name, std::vector<std::pair<std::string, E>> values) {
    EnumInfo info{std::move(name), {}};
    for (auto& [n, v] : values) info.values.emplace_back(std::move(n), static_cast<std::int64_t>(v));
    enums_.insert_or_assign(std::type_index(typeid(E)), std::move(info));
  }

  // The component type named `name`, or nullptr.
  const ComponentType* Find(std::string_view name) const;
  // Every registered component type name, sorted (for tools and messages).
  std::vector<std::string> TypeNames() const;
  // The registered types whose fields `type` has: its bases, outermost first, then itself.
  const std::vector<const ComponentType*>& Lineage(const ComponentType& type) const;

 private:
  friend std::optional<std::int64_t> content::EnumValueByName(const ComponentRegistry&, std::type_index,
                                                              std::string_view);
  friend std::string content::EnumTypeName(const ComponentRegistry&, std::type_index);
  friend const content::RecordCompiler* content::FindRecord(const ComponentRegistry&, std::type_index);
  friend std::string content::RecordTypeName(const ComponentRegistry&, std::type_index);
  friend const content::AssetKind* content::FindAsset(const ComponentRegistry&, std::type_index);
  friend std::string content::ComponentClassName(const ComponentRegistry&, std::type_index);
  friend bool content::ComponentIsA(const ComponentRegistry&, const ComponentType&, std::type_index,
                                    const std::function<bool(Component*)>&);

  template <class T>
  class TypeOf;
  template <class V>
  class RecordOf;
  struct EnumInfo {
    std::string name;
    std::vector<std::pair<std::string, std::int64_t>> values;
  };
  struct RecordEntry {
    std::string name;
    std::unique_ptr<content::RecordCompiler> compiler;
  };

  std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> types_;
  std::vector<std::unique_ptr<ComponentType>> rejected_;  // kept so their builders stay valid
  std::map<std::type_index, EnumInfo> enums_;
  std::map<std::type_index, RecordEntry> records_;
  struct AssetEntry {
    std::unique_ptr<content::RecordCompiler> fields;
    content::AssetKind kind;
  };
  std::map<std::type_index, AssetEntry> assets_;
  mutable std::map<std::pair<std::type_index, std::type_index>, bool> isA_;
  std::vector<std::unique_ptr<ComponentType>> bases_;
  mutable std::map<const ComponentType*, std::vector<const ComponentType*>> lineage_;
};

// ---- implementation

template <class T>
void FieldTable<T>::CompileDeclared(const content::Json* values, content::CompileContext& c, bool defaults,
                                    const std::function<bool(std::string_view)>& hidden,
                                    std::vector<content::Assign<T>>& steps) const {
  for (const auto& f : fields_) {
    if (hidden && hidden(f.name)) continue;
    const content::Json* given = nullptr;
    if (values)
      if (auto it = values->find(f.name); it != values->end()) given = &*it;
    if (!given) {
      if (defaults && f.applyDefault) steps.push_back(f.applyDefault);
      continue;
    }
    content::CompileContext::FieldScope at(c, c.fieldPath().empty() ? f.name : "." + f.name);
    if (auto step = f.compile(*given, c)) steps.push_back(std::move(step));
  }
}

template <class T>
content::Assign<T> FieldTable<T>::Compile(const content::Json* values, content::CompileContext& c) const {
  std::vector<std::string> names;
  for (const auto& f : fields_) names.push_back(f.name);
  if (!content::CheckFieldNames(values, c, names)) return {};
  std::vector<content::Assign<T>> steps;
  CompileDeclared(values, c, true, {}, steps);
  return [steps = std::move(steps)](T& t, const content::BuildContext& b) {
    for (const auto& s : steps) s(t, b);
  };
}

template <class T>
class ComponentRegistry::TypeOf : public ComponentType {
 public:
  TypeOf(std::string name, std::function<std::unique_ptr<T>()> factory, const ComponentRegistry& registry)
      : ComponentType(std::move(name), typeid(T), registry), factory_(std::move(factory)) {}
  bool abstract() const override { return !factory_; }
  std::unique_ptr<Component> Create() const override { return factory_ ? factory_() : nullptr; }
  bool Accepts(Component& c) const override { return dynamic_cast<T*>(&c) != nullptr; }
  bool DeclaresOwn(std::string_view field) const override { return table_.Declares(field); }
  std::vector<std::string> OwnFieldNames() const override {
    std::vector<std::string> out;
    for (const auto& f : table_.fields()) out.push_back(f.name);
    return out;
  }
  void CompileOwn(const content::Json* fields, content::CompileContext& c, bool defaults,
                  const std::function<bool(std::string_view)>& hidden, std::vector<Apply>& steps) const override {
    std::vector<content::Assign<T>> own;
    table_.CompileDeclared(fields, c, defaults, hidden, own);
    if (own.empty()) return;
    // The component is checked to be a T (or derived from it) before these fields are offered.
    steps.push_back([own = std::move(own)](Component& comp, const content::BuildContext& b) {
      T& t = static_cast<T&>(comp);
      for (const auto& s : own) s(t, b);
    });
  }
  FieldTable<T>& table() { return table_; }

 private:
  std::function<std::unique_ptr<T>()> factory_;
  FieldTable<T> table_;
};

template <class V>
class ComponentRegistry::RecordOf : public content::RecordCompilerOf<V> {
 public:
  content::Assign<V> CompileRecord(const content::Json& j, content::CompileContext& c) const override {
    if (!j.is_object()) {
      c.Error("expected an object, got " + content::JsonTypeName(j));
      return {};
    }
    content::Assign<V> fields = table_.Compile(&j, c);
    if (!fields) return {};
    return [fields](V& out, const content::BuildContext& b) {
      out = V{};
      fields(out, b);
    };
  }
  FieldTable<V>& table() { return table_; }

 private:
  FieldTable<V> table_;
};

template <class T>
TypeBuilder<T> ComponentRegistry::Register(std::string name, std::function<std::unique_ptr<T>()> factory) {
  static_assert(std::is_base_of_v<Component, T>, "Register is for components; use Record for plain structs");
  lineage_.clear();
  TypeOf<T>* type = nullptr;
  if (auto it = types_.find(name); it != types_.end()) {
    if (it->second->type() == typeid(T)) {
      type = static_cast<TypeOf<T>*>(it->second.get());
    } else {
      log::Error("ComponentRegistry: component type name '" + name + "' is already taken by another type");
      rejected_.push_back(std::make_unique<TypeOf<T>>(name, std::move(factory), *this));
      return TypeBuilder<T>(static_cast<TypeOf<T>*>(rejected_.back().get())->table());
    }
  } else {
    auto owned = std::make_unique<TypeOf<T>>(name, std::move(factory), *this);
    type = owned.get();
    types_.emplace(std::move(name), std::move(owned));
  }
  TypeBuilder<T> builder(type->table());
  if constexpr (requires(TypeBuilder<T>& b) { T::DeclareFields(b); }) T::DeclareFields(builder);
  return builder;
}

template <class T>
TypeBuilder<T> ComponentRegistry::RegisterBase(std::string name) {
  static_assert(std::is_base_of_v<Component, T>, "RegisterBase is for component base classes");
  lineage_.clear();
  TypeOf<T>* type = nullptr;
  for (const auto& b : bases_)
    if (b->type() == typeid(T)) type = static_cast<TypeOf<T>*>(b.get());
  if (!type) {
    bases_.push_back(std::make_unique<TypeOf<T>>(std::move(name), nullptr, *this));
    type = static_cast<TypeOf<T>*>(bases_.back().get());
  }
  TypeBuilder<T> builder(type->table());
  if constexpr (requires(TypeBuilder<T>& b) { T::DeclareFields(b); }) T::DeclareFields(builder);
  return builder;
}

template <class V>
TypeBuilder<V> ComponentRegistry::Record(std::string name) {
  auto it = records_.find(typeid(V));
  if (it == records_.end())
    it = records_.emplace(std::type_index(typeid(V)), RecordEntry{std::move(name), std::make_unique<RecordOf<V>>()}).first;
  TypeBuilder<V> builder(static_cast<RecordOf<V>*>(it->second.compiler.get())->table());
  if constexpr (requires(TypeBuilder<V>& b) { V::DeclareFields(b); }) V::DeclareFields(builder);
  return builder;
}

template <class V>
TypeBuilder<V> ComponentRegistry::Asset(std::string name) {
  auto it = assets_.find(typeid(V));
  if (it == assets_.end()) {
    auto fields = std::make_unique<RecordOf<V>>();
    const RecordOf<V>* compiler = fields.get();
    content::AssetKind kind;
    kind.name = std::move(name);
    kind.compile = [compiler](const content::Json& j, content::CompileContext& c)
        -> std::function<std::shared_ptr<void>(ContentService&)> {
      content::Assign<V> assign = compiler->CompileRecord(j, c);
      if (!assign) return {};
      return [assign](ContentService& service) -> std::shared_ptr<void> {
        // Asset fields hold values, never references into a template: no objects to look up.
        static const std::vector<GameObject*> kNoObjects;
        static const std::vector<std::vector<Component*>> kNoComponents;
        auto value = std::make_shared<V>();
        assign(*value, content::BuildContext(service, kNoObjects, kNoComponents));
        return value;
      };
    };
    it = assets_.emplace(std::type_index(typeid(V)), AssetEntry{std::move(fields), std::move(kind)}).first;
  }
  TypeBuilder<V> builder(static_cast<RecordOf<V>*>(it->second.fields.get())->table());
  if constexpr (requires(TypeBuilder<V>& b) { V::DeclareFields(b); }) V::DeclareFields(builder);
  return builder;
}

}  // namespace engine
