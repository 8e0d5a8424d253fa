/*
 * Turns JSON field values into typed engine values and ready-made assignments, and reports what is
 * wrong with them in words a content author can act on. Work happens in two stages: compiling
 * checks the JSON against a CompileContext and yields a callable, and that callable later writes
 * the result into a component or field. Readers that fail record an error in the context and
 * return false, nullopt or an empty callable, so one pass can gather several mistakes. The
 * registry lookups at the end answer questions about names and inheritance, caching what they
 * learn from short-lived component instances.
 */
#include "engine/content/codec.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

#include "engine/content/component_registry.h"
#include "engine/ui/sprite.h"

namespace engine::content {

// Builds the message from the outside in, leaving out the levels that are not set. With all three
// set it reads "file: object 'a', component 'b', field 'c': message". A component is named only
// inside an object. Errors pile up in errors_ and nothing is thrown, so compiling can go on after
// one.
void CompileContext::Error(std::string_view message) {
  std::string line = file_ + ": ";
  if (!object_.empty()) {
    line += "object '" + object_ + "'";
    if (!component_.empty()) line += ", component '" + component_ + "'";
    if (!field_.empty()) line += ", field '" + field_ + "'";
    line += ": ";
  } else if (!field_.empty()) {
    line += "field '" + field_ + "': ";  // an asset file: fields without objects
  }
  line += message;
  errors_.push_back(std::move(line));
}

std::string JsonTypeName(const Json& j) {
  // Both integer kinds read as "int", because the parser's split between signed and unsigned means
  // nothing to the person editing the file.
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "int";
    case Json::value_t::number_float: return "float";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "binary";
  }
}

// The caller must provide room for n floats in out. The array is written only after shape and
// range have passed for all n values, so a failed read leaves out as it was.
bool ReadNumbers(const Json& j, std::size_t n, float* out, std::string_view type, CompileContext& c) {
  bool ok = j.is_array() && j.size() == n;
  for (std::size_t i = 0; ok && i < n; ++i) ok = j[i].is_number();
  if (!ok) {
    c.Error("expected " + std::string(type) + " (an array of " + std::to_string(n) + " numbers), got " +
            (j.is_array() ? "an array of " + std::to_string(j.size()) + " values" : JsonTypeName(j)));
    return false;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!FitsFloat<float>(j[i])) {
      c.Error("value " + j[i].dump() + " is out of range");
      return false;
    }
  for (std::size_t i = 0; i < n; ++i) out[i] = j[i].get<float>();
  return true;
}

namespace {
// Returns 0 to 15, or -1 for a character that is not a hex digit; upper and lower case are both
// accepted.
int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Color> ReadColor(const Json& j, CompileContext& c) {
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    // The length check also protects the loop below: with 7 or 9 characters, i runs over 1, 3, 5
    // (and 7), so s[i + 1] exists and i / 2 gives channels 0 to 3. "#FF8000" becomes 1, 128/255
    // (about 0.502), 0, and alpha stays at its preset 1.
    bool ok = (s.size() == 7 || s.size() == 9) && s[0] == '#';
    float channel[4] = {0, 0, 0, 1};
    for (std::size_t i = 1; ok && i < s.size(); i += 2) {
      int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
      ok = hi >= 0 && lo >= 0;
      if (ok) channel[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    if (!ok) {
      c.Error("'" + s + "' is not a colour (\"#RRGGBB\" or \"#RRGGBBAA\")");
      return std::nullopt;
    }
    return Color{channel[0], channel[1], channel[2], channel[3]};
  }
  // Array channels are taken as written: they are neither divided by 255 nor clamped to 0..1, so
  // [255, 0, 0] gives a red of 255, not 1.
  bool ok = j.is_array() && (j.size() == 3 || j.size() == 4);
  for (std::size_t i = 0; ok && i < j.size(); ++i) ok = j[i].is_number();
  if (!ok) {
    c.Error("expected Color (\"#RRGGBB\", \"#RRGGBBAA\" or an array of 3 or 4 numbers), got " + JsonTypeName(j));
    return std::nullopt;
  }
  for (const Json& channel : j)
    if (!FitsFloat<float>(channel)) {
      c.Error("value " + channel.dump() + " is out of range");
      return std::nullopt;
    }
  return Color{j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() == 4 ? j[3].get<float>() : 1.0f};
}

namespace {
// Reads one key in array or object form. Nullopt means the error has already been reported, so the
// caller must only remember the failure and not report it again.
std::optional<Keyframe> ReadKey(const Json& j, CompileContext& c) {
  Keyframe k;
  if (j.is_array()) {
    bool ok = (j.size() == 2 || j.size() == 4);
    for (std::size_t i = 0; ok && i < j.size(); ++i) ok = j[i].is_number();
    if (!ok) {
      c.Error("a key is [time, value] or [time, value, inTangent, outTangent] (numbers), got " +
              (j.is_array() ? "an array of " + std::to_string(j.size()) + " values" : JsonTypeName(j)));
      return std::nullopt;
    }
    for (const Json& number : j)
      if (!FitsFloat<float>(number)) {
        c.Error("value " + number.dump() + " is out of range");
        return std::nullopt;
      }
    k.time = j[0].get<float>();
    k.value = j[1].get<float>();
    // A two-number key keeps the tangents that a default Keyframe starts with.
    if (j.size() == 4) {
      k.inTangent = j[2].get<float>();
      k.outTangent = j[3].get<float>();
    }
    return k;
  }
  if (!j.is_object()) {
    c.Error("expected a key ([time, value, ...] or an object), got " + JsonTypeName(j));
    return std::nullopt;
  }
  // Bad members are collected rather than ending the loop, so one pass reports each of them.
  bool ok = true;
  for (auto it = j.begin(); it != j.end(); ++it) {
    // Maps the member name to the float it fills; a null slot marks a name that is not part of a
    // key.
    float* slot = it.key() == "time"         ? &k.time
                  : it.key() == "value"      ? &k.value
                  : it.key() == "inTangent"  ? &k.inTangent
                  : it.key() == "outTangent" ? &k.outTangent
                                             : nullptr;
    if (!slot) {
      c.Error("unknown key '" + it.key() + "' in a curve key (time, value, inTangent, outTangent)");
      ok = false;
    } else if (!it->is_number()) {
      c.Error("\"" + it.key() + "\" must be a number, got " + JsonTypeName(*it));
      ok = false;
    } else if (!FitsFloat<float>(*it)) {
      c.Error("\"" + it.key() + "\": value " + it->dump() + " is out of range");
      ok = false;
    } else {
      *slot = it->get<float>();
    }
  }
  // Checked only when the members themselves were fine. A misspelled "tme" therefore gives one
  // error about the unknown key, without a second one about the missing time.
  if (ok && (!j.contains("time") || !j.contains("value"))) {
    c.Error("a curve key needs \"time\" and \"value\"");
    ok = false;
  }
  if (!ok) return std::nullopt;
  return k;
}
}  // namespace

// Compiles the whole curve up front, so the returned assignment only hands over a finished value.
// A single bad key rejects the curve, but the remaining keys are still checked first. An empty
// array is accepted and gives a curve without keys.
Assign<AnimationCurve> Codec<AnimationCurve>::Compile(const Json& j, CompileContext& c) {
  if (!j.is_array()) {
    c.Error("expected a curve (an array of keys), got " + JsonTypeName(j));
    return {};
  }
  std::vector<Keyframe> keys;
  bool ok = true;
  for (std::size_t i = 0; i < j.size(); ++i) {
    // Places errors from this iteration under the key's index, such as "[2]".
    CompileContext::FieldScope at(c, "[" + std::to_string(i) + "]");
    auto k = ReadKey(j[i], c);
    if (!k) {
      ok = false;
      continue;
    }
    // Times must increase strictly, so two keys at the same time are refused as well. The late key
    // is still stored, and the next one is compared with it: times 0, 2, 1, 1.5 give one error, at
    // 1. A key that could not be read is skipped, so its neighbours are compared with each other.
    if (!keys.empty() && !(k->time > keys.back().time)) {
      c.Error("key times must increase (" + Json(k->time).dump() + " comes after " + Json(keys.back().time).dump() +
              ")");
      ok = false;
    }
    keys.push_back(*k);
  }
  if (!ok) return {};
  return Constant(AnimationCurve(std::move(keys)));
}

// Resolves a reference to a node and, when componentType is given, to the index of a component on
// that node. JSON null is a valid result with r.null set, whereas nullopt means failure with the
// error already recorded. The cast must test for the same class as componentType.
std::optional<ReferenceSpec> ReadReference(const Json& j, CompileContext& c, const char* targetName,
                                           std::optional<std::type_index> componentType,
                                           const std::function<bool(Component*)>& cast) {
  ReferenceSpec r;
  if (j.is_null()) {
    r.null = true;
    return r;
  }
  std::string path;
  std::optional<std::string> componentName;
  if (j.is_string()) {
    path = j.get<std::string>();
  } else if (j.is_object()) {
    bool ok = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      // A known key with a value that is not a string falls through to the error branch too, which
      // is why that message names the expected type.
      if (it.key() == "object" && it->is_string()) {
        path = it->get<std::string>();
      } else if (it.key() == "component" && it->is_string()) {
        componentName = it->get<std::string>();
      } else {
        c.Error("a reference takes \"object\" and \"component\" (strings); got key '" + it.key() + "'");
        ok = false;
      }
    }
    if (!ok) return std::nullopt;
    if (!j.contains("object")) {
      c.Error("a reference needs \"object\": the path of the object inside this template");
      return std::nullopt;
    }
  } else {
    c.Error(std::string("expected a reference to a ") + targetName + " (a path, {\"object\": path} or null), got " +
            JsonTypeName(j));
    return std::nullopt;
  }

  auto node = c.FindObject(path);
  if (!node) {
    c.Error("dangling reference: no object at path '" + path + "' in this template");
    return std::nullopt;
  }
  r.node = *node;
  // Without a component type the target is the object itself, so the node alone is the answer and
  // naming a component is an error.
  if (!componentType) {
    if (componentName) {
      c.Error(std::string("a reference to a ") + targetName + " takes no \"component\"");
      return std::nullopt;
    }
    return r;
  }

  // Used in messages only, so that the root object does not show up as an empty pair of quotes.
  const std::string shown = path.empty() || path == "." ? std::string("(root)") : path;
  const ComponentRegistry& reg = c.registry();
  const std::string wanted = ComponentClassName(reg, *componentType);
  // The index stored in r.component counts positions in this list, so whoever resolves the
  // reference later must use the same order.
  std::vector<const ComponentType*> types = c.ComponentsOf(*node);
  if (componentName) {
    const ComponentType* named = FindComponentType(reg, *componentName);
    if (!named) {
      c.Error("dangling reference: unknown component type '" + *componentName + "'");
      return std::nullopt;
    }
    // Matches by descriptor address, so the list must hold the registry's own ComponentType
    // objects. The match is for the exact type named; a derived type does not count here, and of
    // several equal components the first is taken.
    for (std::size_t i = 0; i < types.size(); ++i)
      if (types[i] == named) {
        if (!ComponentIsA(reg, *named, *componentType, cast)) {
          c.Error("component '" + *componentName + "' at '" + shown + "' is not a " + wanted);
          return std::nullopt;
        }
        r.component = i;
        return r;
      }
    c.Error("dangling reference: object '" + shown + "' has no component '" + *componentName + "'");
    return std::nullopt;
  }
  // With no name given, the first component that is the wanted class or derives from it wins, so
  // the order of components on the object decides between several candidates.
  for (std::size_t i = 0; i < types.size(); ++i)
    if (ComponentIsA(reg, *types[i], *componentType, cast)) {
      r.component = i;
      return r;
    }
  c.Error("dangling reference: object '" + shown + "' has no " + wanted + " component");
  return std::nullopt;
}

// The path is checked while compiling, but the TemplateRef is made inside the returned callable,
// because the service it needs comes from the BuildContext. The callable captures its own copy of
// the path and so does not depend on the JSON staying alive.
Assign<TemplateRef> Codec<TemplateRef>::Compile(const Json& j, CompileContext& c) {
  if (j.is_null()) return Constant(TemplateRef{});
  std::string path;
  if (j.is_string()) {
    path = j.get<std::string>();
  } else if (j.is_object() && j.size() == 1 && j.contains("template") && j["template"].is_string()) {
    path = j["template"].get<std::string>();
  } else {
    c.Error("expected a template (a resource path, {\"template\": path} or null), got " + JsonTypeName(j));
    return {};
  }
  if (std::string problem = c.CheckTemplatePath(path); !problem.empty()) {
    c.Error("template '" + path + "': " + problem);
    return {};
  }
  return [path](TemplateRef& out, const BuildContext& b) { out = TemplateRef(b.service(), path); };
}

Assign<Sprite> Codec<Sprite>::Compile(const Json& j, CompileContext& c) {
  if (j.is_null()) return Constant(Sprite{});
  if (!j.is_string()) {
    c.Error("expected a sprite (a resource path or null), got " + JsonTypeName(j));
    return {};
  }
  std::string path = j.get<std::string>();
  // An empty path means no picture, the same as null, and must be caught before the path check.
  if (path.empty()) return Constant(Sprite{});
  // Refused here rather than drawn blank later: the designer learns which file and field at once.
  if (std::string problem = c.CheckPicturePath(path); !problem.empty()) {
    c.Error("picture '" + path + "': " + problem);
    return {};
  }
  return Constant(Sprite(std::move(path)));
}

// ---- registry lookups used by the codecs

std::optional<std::int64_t> EnumValueByName(const ComponentRegistry& r, std::type_index type, std::string_view name) {
  // Nullopt covers both an unregistered enum and an unknown name. Names are compared exactly,
  // including case.
  auto it = r.enums_.find(type);
  if (it == r.enums_.end()) return std::nullopt;
  for (const auto& [n, v] : it->second.values)
    if (n == name) return v;
  return std::nullopt;
}

namespace {
std::string Demangle(const char* mangled) {
  int status = 0;
  // The demangler allocates its result with malloc, so the text is copied into a string before
  // being released with free. On failure the mangled name is used as it is, and freeing a null
  // pointer does nothing.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return out;
}
}  // namespace

std::string EnumTypeName(const ComponentRegistry& r, std::type_index type) {
  auto it = r.enums_.find(type);
  return it == r.enums_.end() ? Demangle(type.name()) + " (unregistered enum)" : it->second.name;
}

// The pointer refers to an object owned by the registry; callers must not delete it. Null means
// the type was never registered as a record.
const RecordCompiler* FindRecord(const ComponentRegistry& r, std::type_index type) {
  auto it = r.records_.find(type);
  return it == r.records_.end() ? nullptr : it->second.compiler.get();
}

const AssetKind* FindAsset(const ComponentRegistry& r, std::type_index type) {
  auto it = r.assets_.find(type);
  return it == r.assets_.end() ? nullptr : &it->second.kind;
}

std::string RecordTypeName(const ComponentRegistry& r, std::type_index type) {
  auto it = r.records_.find(type);
  return it == r.records_.end() ? Demangle(type.name()) : it->second.name;
}

std::string ComponentClassName(const ComponentRegistry& r, std::type_index type) {
  // The map is keyed by name, so finding a name from a C++ type takes a scan. A class that is not
  // in types_ falls back to its C++ name, which keeps error messages readable.
  for (const auto& [name, t] : r.types_)
    if (t->type() == type) return name;
  return Demangle(type.name());
}

// Tells whether a component type is the target class or derives from it. The answer is cached per
// pair of types, and the cast is not part of the key, so each caller must pass a cast that fits
// the target. The cache is filled even though the registry is const.
bool ComponentIsA(const ComponentRegistry& r, const ComponentType& type, std::type_index target,
                  const std::function<bool(Component*)>& cast) {
  if (type.type() == target) return true;
  auto key = std::make_pair(type.type(), target);
  if (auto it = r.isA_.find(key); it != r.isA_.end()) return it->second;
  // Inheritance is only known to an instance; one throwaway copy per pair answers it.
  std::unique_ptr<Component> probe = type.Create();
  // A type that cannot create an instance counts as not matching, and that answer is cached as
  // well.
  bool is = probe && cast(probe.get());
  r.isA_.emplace(key, is);
  return is;
}

const std::string& ComponentTypeName(const ComponentType& type) { return type.name(); }

bool CheckRange(const Json& j, long long min, long long max, CompileContext& c) {
  // Values that are not integers pass here: this function judges range only and leaves the type
  // check to others.
  if (!j.is_number_integer()) return true;
  bool inside = false;
  // Unsigned values get their own path because those above the signed 64-bit limit would turn
  // negative if read as signed: 18446744073709551615 would become -1 and could pass a range
  // starting at -1. Testing max >= 0 first keeps a negative max from wrapping to a huge number,
  // and u <= max guarantees that the cast of u for the comparison with min fits.
  if (j.is_number_unsigned()) {
    std::uint64_t u = j.get<std::uint64_t>();
    inside = max >= 0 && u <= static_cast<std::uint64_t>(max) && static_cast<long long>(u) >= min;
  } else {
    std::int64_t i = j.get<std::int64_t>();
    inside = i >= min && i <= max;
  }
  if (!inside)
    c.Error("value " + j.dump() + " is out of range; expected " + std::to_string(min) + " to " + std::to_string(max));
  return inside;
}

// Returns false only when the values are not an object, since nothing can be read from them then.
// Unknown fields are reported but still return true, so the caller goes on and finds errors in the
// other fields too. A null pointer means no values were given.
bool CheckFieldNames(const Json* values, CompileContext& c, const std::vector<std::string>& declared) {
  if (!values) return true;
  if (!values->is_object()) {
    c.Error("expected an object of field values, got " + JsonTypeName(*values));
    return false;
  }
  for (auto it = values->begin(); it != values->end(); ++it) {
    if (std::find(declared.begin(), declared.end(), it.key()) != declared.end()) continue;
    std::string list;
    for (const auto& f : declared) list += (list.empty() ? "" : ", ") + f;
    // The dot is added only below an existing path, so a top-level field is shown without a
    // leading one.
    CompileContext::FieldScope at(c, c.fieldPath().empty() ? it.key() : "." + it.key());
    c.Error("unknown field (declared: " + (list.empty() ? std::string("none") : list) + ")");
  }
  return true;
}

const ComponentType* FindComponentType(const ComponentRegistry& r, std::string_view name) { return r.Find(name); }

}  // namespace engine::content

namespace engine {

// Gathers the steps of the whole inheritance line into one callable. Steps run in lineage order,
// bases first, so a derived class's assignments come after those of its bases. Input that is not
// an object yields an empty callable.
ComponentType::Apply ComponentType::Compile(const content::Json* fields, content::CompileContext& c,
                                            bool defaults) const {
  if (!content::CheckFieldNames(fields, c, FieldNames())) return {};
  const std::vector<const ComponentType*>& line = registry_->Lineage(*this);
  std::vector<Apply> steps;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A field redeclared further down the line (another default, say) is compiled there only.
    auto hidden = [&line, i](std::string_view f) {
      // Looks only at classes after position i, which are the more derived ones. If a base and its
      // subclass both declare "speed", the base's entry is hidden and the subclass's is compiled,
      // so the field is not set twice.
      for (std::size_t j = i + 1; j < line.size(); ++j)
        if (line[j]->DeclaresOwn(f)) return true;
      return false;
    };
    line[i]->CompileOwn(fields, c, defaults, hidden, steps);
  }
  return [steps = std::move(steps)](Component& comp, const content::BuildContext& b) {
    for (const auto& s : steps) s(comp, b);
  };
}

// Lists inherited fields before the type's own. A redeclared name appears once, at the place where
// the outermost class declared it.
std::vector<std::string> ComponentType::FieldNames() const {
  std::vector<std::string> out;
  for (const ComponentType* t : registry_->Lineage(*this))
    for (std::string& f : t->OwnFieldNames())
      if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
  return out;
}

// Returns the registered classes from the outermost base down to the type itself, which is always
// last. The result is cached under the descriptor's address, so a descriptor must stay where it is
// for as long as the registry is used.
const std::vector<const ComponentType*>& ComponentRegistry::Lineage(const ComponentType& type) const {
  if (auto it = lineage_.find(&type); it != lineage_.end()) return it->second;
  // Which classes a type derives from is only known to an instance: a throwaway copy of the type,
  // and one of each concrete base to put the bases in order.
  std::vector<const ComponentType*> line;
  // If no instance can be created, no bases can be found and the line holds the type alone.
  if (std::unique_ptr<Component> self = type.Create()) {
    struct Base {
      const ComponentType* type;
      std::unique_ptr<Component> probe;  // none for an abstract base
      std::size_t outer = 0;             // how many of the other bases it derives from
    };
    std::vector<Base> bases;
    auto consider = [&](const ComponentType& candidate) {
      // Keeps candidates that accept an instance of this type, which makes them its bases. The
      // type itself is left out here because it is appended at the end.
      if (&candidate != &type && candidate.type() != type.type() && candidate.Accepts(*self))
        bases.push_back({&candidate, candidate.Create()});
    };
    for (const auto& b : bases_) consider(*b);
    for (const auto& [name, t] : types_) consider(*t);
    // The bases of one type form a chain: of two, the outer one accepts an instance of the inner.
    // Two abstract bases cannot be told apart this way and keep their registration order.
    for (Base& inner : bases)
      for (const Base& other : bases) {
        if (&inner == &other) continue;
        // With a probe, each class that accepts inner's instance is one of its bases. Without one
        // the question is turned round: if inner rejects an instance of other, then other must lie
        // further out in the chain. For concrete A, abstract B deriving from A, and concrete C
        // deriving from B, the counts are 0, 1 and 2, which sorts them A, B, C.
        if (inner.probe ? other.type->Accepts(*inner.probe) : (other.probe && !inner.type->Accepts(*other.probe)))
          ++inner.outer;
      }
    // The sort has to be stable so that bases with equal counts keep the order in which they were
    // collected.
    std::stable_sort(bases.begin(), bases.end(), [](const Base& a, const Base& b) { return a.outer < b.outer; });
    for (const Base& b : bases) line.push_back(b.type);
  }
  line.push_back(&type);
  return lineage_.emplace(&type, std::move(line)).first->second;
}

// Returns null for an unknown name. The registry keeps ownership of the descriptor it returns.
const ComponentType* ComponentRegistry::Find(std::string_view name) const {
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : it->second.get();
}

std::vector<std::string> ComponentRegistry::TypeNames() const {
  std::vector<std::string> out;
  for (const auto& [name, t] : types_) out.push_back(name);
  return out;
}

}  // namespace engine
