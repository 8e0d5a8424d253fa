/*
 * Turns JSON content files into checked plans and builds live objects from them in a World.
 * LoadPlan looks in its cache, then reads and parses the file and hands the document to a
 * ContentCompiler, which flattens the object tree into a node list and compiles field values into
 * reusable setters; a nested template goes back through LoadPlan with a shared stack of open
 * paths, so that cycles are found. Build replays a finished plan. Scenes go through the same steps
 * but can wait for the end of the frame before they replace the current one. Assets take a
 * parallel route with their own compiler and cache.
 */
#include "engine/content/content_service.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_set>

#include "engine/serial/document_reader.h"

namespace engine {

namespace content {

// Compiled field values, shared by every component written the same way and by every copy of
// a template: a plan is copied into each file that nests it, and a level repeats its props.
using SharedApply = std::shared_ptr<const ComponentType::Apply>;

// Field values that a file holding a copy of the component's template sets on top of it;
// scopeBase is where that file's nodes start, for its references.
struct PlanOverride {
  // Never null here: CompileOverrides adds an entry just when Compile returned something to run,
  // so Build calls it without a test.
  SharedApply apply;
  // Zero while the file that wrote the override is being compiled, since its own nodes start at 0.
  // InsertTemplate adds the copy offset each time that file is nested in another one.
  std::size_t scopeBase = 0;
};

struct PlanComponent {
  // Null marks an entry whose type was missing or unknown. That also records an error, so no plan
  // returned by Run holds one, and Build can call Create without checking.
  const ComponentType* type = nullptr;
  bool enabled = true;
  SharedApply apply;
  // Later entries win. If a template sets a mass of 1, a file nesting it overrides that to 2 and a
  // scene nesting that file overrides it to 3, the list holds 2 then 3, and the built component
  // ends with 3.
  std::vector<PlanOverride> overrides;  // applied after `apply`, innermost copy first
};

// One object to build. Nodes are in tree order (a parent before its children); the nodes of a
// nested template are copied in, and scopeBase tells its references where their template starts.
struct PlanNode {
  // Index into Plan::nodes, or -1 for a root. It is smaller than the node's own index, which lets
  // Build create the objects in a single forward pass.
  int parent = -1;
  std::string name;
  std::string tag = "Untagged";
  bool active = true;
  bool keepAcrossLoads = false;
  Vector3 position{};
  Vector3 rotation{};  // Euler degrees
  Vector3 scale = Vector3::one();
  std::vector<PlanComponent> components;
  // Index of the first node of the file that wrote this node's components. Build passes it to the
  // BuildContext, so one compiled setter works wherever the nodes were copied to.
  std::size_t scopeBase = 0;
};

// A checked template or scene, ready to build any number of times.
struct Plan {
  std::string path;
  bool scene = false;
  // A template plan has exactly one root, at index 0; a scene plan may have several, or none when
  // "roots" is an empty array.
  std::vector<PlanNode> nodes;
};

}  // namespace content

namespace {

using content::Json;

constexpr int kMaxDepth = 256;  // deeper trees are taken for a mistake, not a level

std::string FileLabel(std::string_view path) { return std::string(path) + ".json"; }

// Problems of a resource path as written, before touching the disk; "" when fine.
std::string CheckResourcePathSyntax(std::string_view path) {
  if (path.empty()) return "empty resource path";
  if (path.front() == '/') return "absolute paths are not allowed in resource paths";
  if (path.find('\\') != std::string_view::npos) return "backslashes are not allowed in resource paths";
  if (path.find('\0') != std::string_view::npos) return "resource paths cannot contain NUL";
  std::size_t start = 0;
  // The comparison is <= so that a trailing slash is caught. For "props/" (size 6) the first
  // segment ends at 5 and start becomes 6, so the loop runs once more and finds an empty segment.
  // For "props" start also becomes 6, past the size of 5, and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment.empty()) return "empty segment in resource path";
    if (segment == "." || segment == "..") return "'.' and '..' are not allowed in resource paths";
    start = end + 1;
  }
  return "";
}

// Compares whole path components, not characters: /a/content2/x is not inside /a/content, because
// "content2" and "content" differ as components. Both paths must be canonical, or ".." and
// symlinks would defeat the comparison.
bool IsInside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

// The file for `path` + `extension` under `root`, checked to exist and to stay inside the root
// once symlinks are followed; sets `error` otherwise.
std::optional<std::filesystem::path> ResolveResource(const std::filesystem::path& root, std::string_view path,
                                                     std::string& error, std::string_view extension = ".json") {
  namespace fs = std::filesystem;
  // The assignment also clears any text left in `error`, so callers such as CheckTemplatePath can
  // return it directly, with "" meaning the path is fine.
  if (error = CheckResourcePathSyntax(path); !error.empty()) return std::nullopt;
  std::error_code ec;
  fs::path full = root / (std::string(path) + std::string(extension));
  if (!fs::exists(full, ec)) {
    error = "missing file (looked for " + full.string() + ")";
    return std::nullopt;
  }
  // The root is resolved too, since it may itself be reached through a symlink; comparing a
  // resolved file with an unresolved root would reject files that belong there.
  fs::path canonicalRoot = fs::canonical(root, ec);
  if (ec) {
    error = "content root " + root.string() + " cannot be read: " + ec.message();
    return std::nullopt;
  }
  fs::path canonical = fs::canonical(full, ec);
  if (ec || !IsInside(canonical, canonicalRoot)) {
    error = "the file resolves outside the content root";
    return std::nullopt;
  }
  // Tested last, on the resolved path, so a directory named like a content file is refused here
  // and does not fail later while being read.
  if (!fs::is_regular_file(canonical, ec)) {
    error = "not a regular file";
    return std::nullopt;
  }
  return canonical;
}

// Parses a content file, keeping key order and allowing comments. Duplicate keys are errors: the
// parser would otherwise keep one of them silently and a designer's table would lose an entry.
struct LoadStopped {};
constexpr const char* kLoadStopped = "loading stopped (quit requested)";

// Builds the document like the library's own reader (nesting capped, the member being read kept
// for messages), and also notes the first duplicate key and polls the stop check. (The library's
// reader with a callback scans a whole array each time one of its objects ends, which makes a
// scene of many roots quadratic to read.)
class ContentSax {
 public:
  // Holds references to the output document and the service, so both must outlive the parse. Each
  // event goes on to doc_, whose result tells the parser whether to continue.
  ContentSax(Json& out, const ContentService& service) : doc_(out), service_(service) {}
  std::string duplicate;
  const serial::DocumentSax& document() const { return doc_; }

  bool null() { return Tick() && doc_.null(); }
  bool boolean(bool v) { return Tick() && doc_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return Tick() && doc_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return Tick() && doc_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return Tick() && doc_.number_float(v, s); }
  bool string(Json::string_t& v) { return Tick() && doc_.string(v); }
  bool binary(Json::binary_t& v) { return Tick() && doc_.binary(v); }
  bool start_object(std::size_t n) {
    // Entries of open_ are kept after an object ends and used again by the next object at the same
    // depth, so the vector grows to the deepest nesting met and no further. Clear drops the keys
    // of the previous object first.
    if (depth_ == open_.size()) open_.emplace_back();
    open_[depth_++].Clear();
    return Tick() && doc_.start_object(n);
  }
  bool key(Json::string_t& k) {
    // Keys are compared within the innermost open object, so the same key in a parent and its
    // child is no duplicate. Reading goes on after a duplicate; ParseContent rejects the document
    // once it has been read.
    if (depth_ > 0 && !open_[depth_ - 1].Insert(k) && duplicate.empty()) duplicate = k;
    return doc_.key(k);
  }
  bool end_object() {
    if (depth_ > 0) --depth_;
    return doc_.end_object();
  }
  bool start_array(std::size_t n) { return Tick() && doc_.start_array(n); }
  bool end_array() { return doc_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    return doc_.parse_error(position, token, ex);
  }

 private:
  bool Tick() {
    // Asking on every event would be wasteful, so the service is asked once per 16384 counted
    // events. Keys and the ends of objects and arrays are not counted. The exception leaves the
    // parser from any depth, and ParseContent turns it into an ordinary error.
    if (++events_ % 16384 == 0 && service_.StopRequested()) throw LoadStopped{};
    return true;
  }
  // The keys of one open object. Most objects have a few short keys: a list kept from object to
  // object then costs no allocation, which matters for a scene of many thousand objects (the
  // parsed file stays compact, and quick to free). A long table gets a hash set.
  struct OpenObject {
    static constexpr std::size_t kListed = 32;
    std::vector<std::string> keys;
    std::unordered_set<std::string> many;
    // Returns false when the key was already seen in this object. The first 32 distinct keys are
    // searched in the list; the 33rd copies them into the set and is added there. From then on
    // `many` is not empty, so the list is no longer consulted.
    bool Insert(const std::string& k) {
      if (many.empty()) {
        if (std::find(keys.begin(), keys.end(), k) != keys.end()) return false;
        if (keys.size() < kListed) {
          keys.push_back(k);
          return true;
        }
        many.insert(keys.begin(), keys.end());
      }
      return many.insert(k).second;
    }
    void Clear() {
      // Clearing a vector keeps its capacity, and that is what makes reusing the entry cheaper
      // than building a new one.
      keys.clear();
      many.clear();
    }
  };

  serial::DocumentSax doc_;
  const ContentService& service_;
  std::vector<OpenObject> open_;  // open_[0, depth_) are the objects being read, outermost first
  std::size_t depth_ = 0;
  std::size_t events_ = 0;
};

std::optional<Json> ParseContent(const std::string& text, std::string& error, const ContentService& service) {
  try {
    Json j;
    ContentSax sax(j, service);
    serial::DocumentError failed;
    std::optional<Json> read = serial::ReadDocument(text, j, sax, sax.document(), /*allowComments=*/true, failed);
    if (!read) {
      error = failed.Text();
      return std::nullopt;
    }
    // Checked after syntax errors, so a malformed file reports its syntax problem first and a
    // duplicate key is named once the text parses.
    if (!sax.duplicate.empty()) {
      error = "duplicate key '" + sax.duplicate + "'";
      return std::nullopt;
    }
    return read;
  } catch (const LoadStopped&) {
    error = kLoadStopped;
    return std::nullopt;
  }
}

// Reads and parses content file `path` under the service's root; nothing, with `error` set, when
// it is missing, outside the root, unreadable or malformed.
std::optional<Json> ReadContentFile(std::string_view path, std::string& error, const ContentService& service) {
  auto file = ResolveResource(service.root(), path, error);
  if (!file) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Reaching the end of the file is the normal way for this copy to finish. A stream that is
  // neither good nor at its end failed to open or broke off while being read.
  if (!in.good() && !in.eof()) {
    error = "cannot be read";
    return std::nullopt;
  }
  return ParseContent(text.str(), error, service);
}

}  // namespace

// Turns one parsed file into a Plan, checking everything on the way.
class ContentCompiler final : public content::CompileContext {
 public:
  // `stack` belongs to the outermost LoadPlan call and is shared by the compilers of all nested
  // files. This file's path must already be on it, or a template that nests itself would not be
  // noticed.
  ContentCompiler(ContentService& service, std::string path, bool scene, std::vector<std::string>& stack)
      : CompileContext(service.registry(), service), service_(service), path_(std::move(path)),
        file_(FileLabel(path_)), stack_(stack) {
    plan_ = std::make_shared<content::Plan>();
    plan_->path = path_;
    plan_->scene = scene;
  }

  // Works in two stages: ReadNode lays out the nodes and remembers where components and overrides
  // were written, then CompileComponents checks those against the finished tree. Meant to run once
  // per compiler. `top` must stay alive throughout, because the remembered entries point into it.
  // Returns null if any error was recorded, so a plan that comes back is complete.
  std::shared_ptr<content::Plan> Run(const Json& top) {
    SetLocation(file_, "", "");
    if (!top.is_object()) {
      AddError(file_ + ": expected an object at the top of the file, got " + content::JsonTypeName(top));
      return nullptr;
    }
    if (plan_->scene) {
      for (auto it = top.begin(); it != top.end(); ++it)
        if (it.key() != "roots") AddError(file_ + ": unknown key '" + it.key() + "' (a scene file has \"roots\")");
      auto roots = top.find("roots");
      if (roots == top.end() || !roots->is_array()) {
        AddError(file_ + ": a scene file needs \"roots\": an array of objects");
        return nullptr;
      }
      for (const Json& r : *roots) ReadNode(r, -1, "", 0);
    } else {
      ReadNode(top, -1, "", 0);
    }
    // The components are checked even when the objects had problems, so that one pass reports
    // every problem of the file.
    children_.assign(plan_->nodes.size(), {});
    for (std::size_t i = 0; i < plan_->nodes.size(); ++i)
      if (int p = plan_->nodes[i].parent; p >= 0) children_[static_cast<std::size_t>(p)].push_back(i);
    CompileComponents();
    if (failed()) return nullptr;
    return plan_;
  }

  // Resolves a reference written in this file. In a template the search starts at the root, which
  // "" and "." name, and "Body/Wheel" means a child Body with a child Wheel. In a scene the first
  // segment picks a root by name, so "Car/Body" starts at the root Car and "" names nothing. Among
  // siblings of the same name the first one wins.
  std::optional<std::size_t> FindObject(std::string_view path) const override {
    std::optional<std::size_t> at;
    std::size_t start = 0;
    if (!plan_->scene) {
      at = 0;
      if (path.empty() || path == ".") return at;
    } else if (path.empty()) {
      return std::nullopt;
    }
    // With <= a trailing slash gives one more, empty segment. Object names cannot be empty, so
    // such a path finds nothing.
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      std::string_view segment = path.substr(start, end - start);
      std::optional<std::size_t> next;
      if (at) {
        for (std::size_t child : children_[*at])
          if (plan_->nodes[child].name == segment) {
            next = child;
            break;
          }
      } else {
        for (std::size_t i = 0; i < plan_->nodes.size(); ++i)
          if (plan_->nodes[i].parent < 0 && plan_->nodes[i].name == segment) {
            next = i;
            break;
          }
      }
      if (!next) return std::nullopt;
      at = next;
      start = end + 1;
    }
    return at;
  }

  std::vector<const ComponentType*> ComponentsOf(std::size_t node) const override {
    std::vector<const ComponentType*> out;
    // May contain null for an entry whose type was not recognised; the positions match the
    // "components" array.
    for (const auto& c : plan_->nodes[node].components) out.push_back(c.type);
    return out;
  }

  std::string CheckTemplatePath(std::string_view path) const override {
    std::string error;
    ResolveResource(service_.root(), path, error);
    return error;
  }

  std::string CheckPicturePath(std::string_view path) const override {
    std::string error;
    ResolveResource(service_.root(), path, error, ".png");
    return error;
  }

 private:
  // A "components" array waiting for the whole tree to be read. `node` is an index, not a pointer,
  // because plan_->nodes reallocates as it grows; `components` points into the parsed document,
  // which does not change.
  struct Pending {
    std::size_t node;
    const Json* components;
    std::string objectPath;
  };
  // An "overrides" object beside "template": the copy's root node and where it was written.
  struct PendingOverrides {
    std::size_t node;
    const Json* overrides;
    std::string objectPath;
  };

  void NodeError(const std::string& objectPath, const std::string& message) {
    AddError(file_ + ": object '" + objectPath + "': " + message);
  }

  // Gives nothing both when the key is absent and when its value has the wrong type. The second
  // case is also reported, and in either case the caller leaves the node's current value alone,
  // which for a template copy is the template's own.
  std::optional<bool> ReadBool(const Json& node, const char* key, const std::string& objectPath) {
    auto it = node.find(key);
    if (it == node.end()) return std::nullopt;
    if (!it->is_boolean()) {
      NodeError(objectPath, std::string("\"") + key + "\" must be true or false, got " + content::JsonTypeName(*it));
      return std::nullopt;
    }
    return it->get<bool>();
  }

  void ReadTransform(const Json& t, content::PlanNode& n, const std::string& objectPath) {
    if (!t.is_object()) {
      NodeError(objectPath, "\"transform\" must be an object, got " + content::JsonTypeName(t));
      return;
    }
    SetLocation(file_, objectPath, "");
    for (auto it = t.begin(); it != t.end(); ++it) {
      Vector3* target = it.key() == "position" ? &n.position
                        : it.key() == "rotation" ? &n.rotation
                        : it.key() == "scale"    ? &n.scale
                                                 : nullptr;
      if (!target) {
        NodeError(objectPath, "unknown transform key '" + it.key() + "' (position, rotation, scale)");
        continue;
      }
      SetField("transform." + it.key());
      float v[3];
      // The target is written only when the numbers were read successfully, so a bad value leaves
      // the default or, on a template copy, the template's value. Keys that are left out behave
      // the same way.
      if (content::ReadNumbers(*it, 3, v, "Vector3", *this)) *target = Vector3{v[0], v[1], v[2]};
    }
  }

  // Appends the node written in `j`, then its children depth first, which gives the
  // parent-before-child order. Most problems are recorded and reading continues, so that one run
  // reports as many as it can; it returns early where there is no usable node to go on with.
  void ReadNode(const Json& j, int parent, const std::string& parentPath, int depth) {
    // Once a stop was noticed, the remaining calls return here, so the message is added once and
    // not for each object still to be read.
    if (stopped_) return;
    if (service_.StopRequested()) {
      stopped_ = true;
      AddError(file_ + ": " + kLoadStopped);
      return;
    }
    std::string label = parentPath.empty() ? "(root)" : parentPath + "/?";
    if (!j.is_object()) {
      NodeError(label, "expected an object, got " + content::JsonTypeName(j));
      return;
    }
    // The roots of a file have depth 0, so depth 256 is accepted and 257 refused. The count starts
    // again inside a nested template, which is read by its own compiler.
    if (depth > kMaxDepth) {
      NodeError(label, "objects are nested more than " + std::to_string(kMaxDepth) + " deep");
      return;
    }
    const bool instance = j.contains("template");
    std::string name = "GameObject";
    if (auto it = j.find("name"); it != j.end()) {
      if (it->is_string()) name = it->get<std::string>();
      else NodeError(label, "\"name\" must be a string, got " + content::JsonTypeName(*it));
    }
    // The name used in messages. A copy without a name of its own takes the template root's name,
    // which is unknown until the template is loaded, so until then it appears as "(instance of
    // ...)".
    std::string shown = name;
    if (instance && !j.contains("name") && j["template"].is_string())
      shown = "(instance of " + j["template"].get<std::string>() + ")";
    std::string objectPath = parentPath.empty() ? shown : parentPath + "/" + shown;
    // A slash would split the name into two segments wherever a reference path is searched, and an
    // empty name could not be written as a segment.
    if (name.empty() || name.find('/') != std::string::npos)
      NodeError(objectPath, "object names must be non-empty and cannot contain '/'");

    static const std::set<std::string> kKeys = {"name", "tag", "active", "keepAcrossLoads", "transform",
                                                "components", "children", "template", "overrides"};
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!kKeys.count(it.key())) NodeError(objectPath, "unknown key '" + it.key() + "'");
      else if (instance && (it.key() == "components" || it.key() == "children"))
        NodeError(objectPath, "a template instance cannot add \"" + it.key() + "\"; change the template instead");
      else if (!instance && it.key() == "overrides")
        NodeError(objectPath, "\"overrides\" go beside \"template\", on a copy of another template");
    }

    // Both branches below put this object at exactly this index: a plain node is appended here,
    // and the nodes of a template are copied in with their root first.
    std::size_t index = plan_->nodes.size();
    if (instance) {
      // On failure nothing was appended, so nodes[index] does not exist and the rest of the
      // function must not run.
      if (!InsertTemplate(j["template"], parent, objectPath)) return;
      if (!j.contains("name")) objectPath = parentPath.empty() ? plan_->nodes[index].name : parentPath + "/" + plan_->nodes[index].name;
      else plan_->nodes[index].name = name;
    } else {
      content::PlanNode n;
      n.parent = parent;
      n.name = name;
      plan_->nodes.push_back(std::move(n));
    }

    // The keys beside "template" are applied to the copied root, after the copy, so they win over
    // the template's values. This reference is good only until the children are read, since adding
    // nodes can move the vector; later steps use `index`.
    content::PlanNode& n = plan_->nodes[index];
    if (auto it = j.find("tag"); it != j.end()) {
      if (it->is_string()) n.tag = it->get<std::string>();
      else NodeError(objectPath, "\"tag\" must be a string, got " + content::JsonTypeName(*it));
    }
    if (auto v = ReadBool(j, "active", objectPath)) n.active = *v;
    if (auto v = ReadBool(j, "keepAcrossLoads", objectPath)) {
      if (parent >= 0) NodeError(objectPath, "only root objects can be kept across loads");
      n.keepAcrossLoads = *v;
    }
    if (auto it = j.find("transform"); it != j.end()) ReadTransform(*it, plan_->nodes[index], objectPath);
    if (instance) {
      if (auto it = j.find("overrides"); it != j.end()) {
        // Queued because the search below the copy's root needs children_, which is filled after
        // the whole tree has been read.
        if (it->is_object()) overrides_.push_back({index, &*it, objectPath});
        else NodeError(objectPath, "\"overrides\" must be an object of object paths, got " + content::JsonTypeName(*it));
      }
      return;
    }

    if (auto it = j.find("components"); it != j.end()) {
      if (it->is_array()) pending_.push_back({index, &*it, objectPath});
      else NodeError(objectPath, "\"components\" must be an array, got " + content::JsonTypeName(*it));
    }
    if (auto it = j.find("children"); it != j.end()) {
      if (!it->is_array()) {
        NodeError(objectPath, "\"children\" must be an array, got " + content::JsonTypeName(*it));
      } else {
        for (const Json& child : *it) ReadNode(child, static_cast<int>(index), objectPath, depth + 1);
      }
    }
  }

  // Copies a nested template's checked nodes in under `parent`.
  bool InsertTemplate(const Json& ref, int parent, const std::string& objectPath) {
    if (!ref.is_string()) {
      NodeError(objectPath, "\"template\" must be a resource path, got " + content::JsonTypeName(ref));
      return false;
    }
    const std::string path = ref.get<std::string>();
    // Goes through the service, so a template used many times in a scene is compiled once and then
    // comes from the cache. The call compiles the nested file with its own compiler and the same
    // stack.
    auto nested = service_.LoadPlan(path, false, stack_);
    if (!nested) {
      for (auto& e : nested.errors) AddError(e);
      NodeError(objectPath, "template '" + path + "' could not be loaded");
      return false;
    }
    // Indices in the nested plan count from 0 and are shifted by the number of nodes already here.
    // With an offset of 5, source node 2 with parent 1 becomes node 7 with parent 6, and a
    // scopeBase of 3, from a template nested deeper, becomes 8. Source roots have no parent to
    // shift and take `parent` instead.
    const std::size_t offset = plan_->nodes.size();
    for (const content::PlanNode& source : nested.value->nodes) {
      // Copies the node but shares its compiled setters through the shared pointers. The source
      // plan is const and sits in the cache, so the shifting must be done on a copy.
      content::PlanNode copy = source;
      copy.parent = source.parent < 0 ? parent : source.parent + static_cast<int>(offset);
      copy.scopeBase = source.scopeBase + offset;
      for (content::PlanComponent& pc : copy.components)
        for (content::PlanOverride& o : pc.overrides) o.scopeBase += offset;
      // The template's own setting is dropped, even when the copy is a root of a scene. The file
      // that places the copy decides, through the "keepAcrossLoads" key that ReadNode handles
      // after this returns.
      if (source.parent < 0) copy.keepAcrossLoads = false;
      plan_->nodes.push_back(std::move(copy));
    }
    return true;
  }

  void CompileComponents() {
    // Types first, so that a reference may point at a component listed later in the file.
    for (const Pending& p : pending_) {
      for (std::size_t i = 0; i < p.components->size(); ++i) {
        const Json& entry = (*p.components)[i];
        content::PlanComponent pc;
        std::string label = std::string("#") + std::to_string(i);
        if (!entry.is_object()) {
          NodeError(p.objectPath, "component " + label + " must be an object, got " + content::JsonTypeName(entry));
        } else if (auto type = entry.find("type"); type == entry.end() || !type->is_string()) {
          NodeError(p.objectPath, "component " + label + " needs \"type\": the registered type name");
        } else if (!(pc.type = registry().Find(type->get<std::string>()))) {
          NodeError(p.objectPath, "unknown component type '" + type->get<std::string>() + "'");
        }
        // Pushed even when the entry is broken, so that component i of the node still belongs to
        // entry i of the array. The second pass depends on that match.
        plan_->nodes[p.node].components.push_back(std::move(pc));
      }
    }
    for (const Pending& p : pending_) {
      for (std::size_t i = 0; i < p.components->size(); ++i) {
        const Json& entry = (*p.components)[i];
        content::PlanComponent& pc = plan_->nodes[p.node].components[i];
        if (!pc.type) continue;  // already reported; its fields cannot be checked
        // Errors raised while the fields are compiled take their place from here, so it must be
        // set again for every component.
        SetLocation(file_, p.objectPath, pc.type->name());
        const Json* fields = nullptr;
        for (auto it = entry.begin(); it != entry.end(); ++it) {
          if (it.key() == "type") continue;
          if (it.key() == "fields") {
            fields = &*it;
          } else if (it.key() == "enabled") {
            if (it->is_boolean()) pc.enabled = it->get<bool>();
            else Error("\"enabled\" must be true or false, got " + content::JsonTypeName(*it));
          } else {
            Error("unknown key '" + it.key() + "' in a component entry (type, enabled, fields)");
          }
        }
        pc.apply = CompileFields(*pc.type, fields);
      }
    }
    // Runs after the types are filled in, so that references inside override values can find the
    // components of this file's objects too.
    CompileOverrides();
  }

  // The fields of one component entry, compiled once per distinct text in this file. Compiling
  // depends only on the text and the file (references name objects from the file's root).
  content::SharedApply CompileFields(const ComponentType& type, const Json* fields) {
    // The type is part of the key because equal text means different fields for different types.
    // Missing fields give an empty string, which no JSON value dumps to, so they stay apart from
    // an empty object.
    std::pair<const ComponentType*, std::string> key{&type, fields ? fields->dump() : std::string()};
    if (auto it = compiled_.find(key); it != compiled_.end()) return it->second;
    const std::size_t errorsBefore = errors().size();
    ComponentType::Apply apply = type.Compile(fields, *this);
    if (!apply) return nullptr;
    auto shared = std::make_shared<const ComponentType::Apply>(std::move(apply));
    // A broken entry is compiled again wherever it recurs, so each place is reported.
    if (errors().size() == errorsBefore) compiled_.emplace(std::move(key), shared);
    return shared;
  }

  // The node at `path` below `from` ("" is `from` itself); sibling names pick the first match.
  std::optional<std::size_t> FindBelow(std::size_t from, std::string_view path) const {
    std::size_t at = from;
    std::size_t start = 0;
    while (!path.empty() && start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      std::string_view segment = path.substr(start, end - start);
      std::optional<std::size_t> next;
      for (std::size_t child : children_[at])
        if (plan_->nodes[child].name == segment) {
          next = child;
          break;
        }
      if (!next) return std::nullopt;
      at = *next;
      start = end + 1;
    }
    return at;
  }

  // "overrides": { "Body/Wheel": { "Rigidbody": { "mass": 2 } } } on a copy of a template. The
  // values are checked like the template's own; references in them point into this file.
  void CompileOverrides() {
    for (const PendingOverrides& p : overrides_) {
      for (auto target = p.overrides->begin(); target != p.overrides->end(); ++target) {
        const std::string& path = target.key();
        const std::string objectPath = path.empty() ? p.objectPath : p.objectPath + "/" + path;
        auto node = FindBelow(p.node, path);
        if (!node) {
          NodeError(objectPath, "overrides name no object: the copy has nothing at '" + path + "'");
          continue;
        }
        if (!target->is_object()) {
          NodeError(objectPath, "overrides of an object must be an object of component types, got " +
                                    content::JsonTypeName(*target));
          continue;
        }
        for (auto entry = target->begin(); entry != target->end(); ++entry) {
          content::PlanComponent* pc = nullptr;
          // Takes the first component of the named type, so when an object has two of one type,
          // the later one cannot be reached by overrides.
          for (auto& c : plan_->nodes[*node].components)
            if (c.type && c.type->name() == entry.key()) {
              pc = &c;
              break;
            }
          if (!pc) {
            std::string list;
            for (const auto& c : plan_->nodes[*node].components)
              if (c.type) list += (list.empty() ? "" : ", ") + c.type->name();
            NodeError(objectPath, "overrides name component '" + entry.key() + "', which this object does not have (" +
                                      (list.empty() ? std::string("it has none") : "it has " + list) + ")");
            continue;
          }
          SetLocation(file_, objectPath, pc->type->name());
          if (!entry->is_object()) {
            Error("overrides of a component must be an object of field values, got " + content::JsonTypeName(*entry));
            continue;
          }
          // These values are laid over what `apply` and earlier overrides have set, so the compile
          // is asked not to bring in defaults. The new entry goes after those copied from the
          // template, which makes the outermost file win.
          if (auto apply = pc->type->Compile(&*entry, *this, /*defaults=*/false))
            pc->overrides.push_back({std::make_shared<const ComponentType::Apply>(std::move(apply)), 0});
        }
      }
    }
  }

  ContentService& service_;
  std::string path_;
  std::string file_;
  std::vector<std::string>& stack_;
  std::shared_ptr<content::Plan> plan_;
  std::vector<Pending> pending_;
  std::vector<PendingOverrides> overrides_;
  std::vector<std::vector<std::size_t>> children_;
  // Lives as long as this compiler, so setters are shared within one file here; sharing across
  // files comes from copying the nodes of cached plans.
  std::map<std::pair<const ComponentType*, std::string>, content::SharedApply> compiled_;
  bool stopped_ = false;
};

// ---------------------------------------------------------------- ContentService

std::filesystem::path DefaultContentRoot() {
  namespace fs = std::filesystem;
  // An environment variable that is set and not empty wins over the search, and is taken as it is,
  // without checking for the marker file.
  if (const char* env = std::getenv("VARNHOLD_CONTENT_ROOT"); env && *env) return env;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // A packaged game keeps content/ beside the executable; a build tree sits inside the repo.
    // FORMAT.md marks the real one (build trees have folders called "content" too).
    fs::path dir = exe.parent_path();
    // Looks in the executable's own folder and up to seven folders above it. The parent of the
    // filesystem root is the root itself, and the comparison in the loop stops there.
    for (int up = 0; up < 8 && !dir.empty(); ++up) {
      if (fs::is_regular_file(dir / "content" / "FORMAT.md", ec)) return dir / "content";
      if (dir == dir.parent_path()) break;
      dir = dir.parent_path();
    }
  }
  // Last resort, a path relative to the working directory of the process.
  return "content";
}

ContentService::ContentService(World& world) : world_(world), root_(DefaultContentRoot()) {
  // The callback holds `this`, so the destructor removes it; otherwise the world would call into a
  // destroyed service. The world must outlive the service, because the destructor still uses it.
  endOfFrameToken_ = world_.onEndOfFrame.Add([this] { OnEndOfFrame(); });
}

ContentService::~ContentService() { world_.onEndOfFrame.Remove(endOfFrameToken_); }

void ContentService::Configure(const ContentDef& def) {
  root_ = def.root.empty() ? DefaultContentRoot() : def.root;
  // Cache keys are paths relative to the root, so under a new root the same key may mean another
  // file.
  ClearCache();
}

// Forgets the entries without destroying what is still in use: a scene waiting in pendingScene_
// and assets already handed out are held by their own shared pointers. The next request for a path
// reads the file again.
void ContentService::ClearCache() {
  templates_.clear();
  scenes_.clear();
  assets_.clear();
}

namespace {
// Checks the fields of one asset file. Asset fields are values: there are no objects to refer to.
class AssetCompiler final : public content::CompileContext {
 public:
  AssetCompiler(ContentService& service, std::string file) : CompileContext(service.registry(), service) {
    SetLocation(std::move(file), "", "");
  }
  std::optional<std::size_t> FindObject(std::string_view) const override { return std::nullopt; }
  std::vector<const ComponentType*> ComponentsOf(std::size_t) const override { return {}; }
  std::string CheckTemplatePath(std::string_view path) const override {
    std::string error;
    ResolveResource(service().root(), path, error);
    return error;
  }
  std::string CheckPicturePath(std::string_view path) const override {
    std::string error;
    ResolveResource(service().root(), path, error, ".png");
    return error;
  }
};
}  // namespace

// Returns the asset shared by all who ask for this type and path. The file is first compiled into
// a maker function, and the object is made only if no error was recorded. The type is part of the
// cache key, so one file requested as two types gives two entries.
ContentResult<std::shared_ptr<void>> ContentService::LoadAssetErased(std::type_index type, std::string_view path) {
  ContentResult<std::shared_ptr<void>> result;
  const std::string key(path);
  if (auto it = assets_.find({type, key}); it != assets_.end()) {
    result.value = it->second;
    return result;
  }
  const content::AssetKind* kind = content::FindAsset(registry_, type);
  if (!kind) {
    result.errors.push_back(FileLabel(path) + ": not a registered asset type");
    return result;
  }
  // Compiling an asset's fields can load further assets and come back here through
  // content::LoadAsset. A path still on the list is being compiled further up the call chain, and
  // going on would recurse without end.
  if (std::find(loadingAssets_.begin(), loadingAssets_.end(), key) != loadingAssets_.end()) {
    result.errors.push_back(FileLabel(path) + ": the " + kind->name + " refers to itself");
    return result;
  }
  std::string error;
  auto json = ReadContentFile(path, error, *this);
  if (!json) {
    result.errors.push_back(FileLabel(path) + ": " + error);
    return result;
  }
  AssetCompiler compiler(*this, FileLabel(path));
  loadingAssets_.push_back(key);
  std::function<std::shared_ptr<void>(ContentService&)> make;
  // `make` stays empty when the file does not hold an object, and the test after the pop then
  // returns the errors.
  if (json->is_object()) make = kind->compile(*json, compiler);
  else compiler.AddError(FileLabel(path) + ": a " + kind->name + " file is an object of fields, got " +
                         content::JsonTypeName(*json));
  loadingAssets_.pop_back();
  if (compiler.failed() || !make) {
    result.errors = compiler.errors();
    return result;
  }
  // Broken files are not cached, as with templates.
  result.value = make(*this);
  assets_.emplace(std::make_pair(type, key), result.value);
  return result;
}

namespace content {
// Used while the fields of another file are being compiled. The messages of the loaded file go in
// first as they stand, since they already name that file, followed by one from the place that
// asked for it. Both count as errors of `c`, so the file holding the reference fails as well.
std::shared_ptr<void> LoadAsset(CompileContext& c, std::type_index type, const std::string& path) {
  ContentResult<std::shared_ptr<void>> loaded = c.service().LoadAssetErased(type, path);
  if (loaded) return loaded.value;
  for (const auto& e : loaded.errors) c.AddError(e);
  const AssetKind* kind = FindAsset(c.registry(), type);
  c.Error((kind ? kind->name : std::string("asset")) + " '" + path + "' could not be loaded");
  return nullptr;
}
}  // namespace content

ContentResult<std::shared_ptr<const content::Plan>> ContentService::LoadPlan(std::string_view path, bool scene) {
  std::vector<std::string> stack;
  // A call from outside starts with an empty stack; only the compiler passes on a stack that has
  // entries.
  return LoadPlan(path, scene, stack);
}

ContentResult<std::shared_ptr<const content::Plan>> ContentService::LoadPlan(std::string_view path, bool scene,
                                                                             std::vector<std::string>& stack) {
  ContentResult<std::shared_ptr<const content::Plan>> result;
  auto& cache = scene ? scenes_ : templates_;
  // Looking here before the cycle check hides no cycle, because a plan enters the cache after it
  // has compiled completely, never while its file is still on the stack.
  if (auto it = cache.find(path); it != cache.end()) {
    result.value = it->second;
    return result;
  }
  const std::string key(path);
  // If a nests b and b nests a, the stack is a, b when a is asked for again. The message is then
  // filed under b, whose reference closes the loop, and shows the chain a -> b -> a.
  if (std::find(stack.begin(), stack.end(), key) != stack.end()) {
    std::string chain;
    for (const auto& s : stack) chain += s + " -> ";
    result.errors.push_back(FileLabel(stack.back()) + ": template cycle " + chain + key);
    return result;
  }
  std::string error;
  auto json = ReadContentFile(path, error, *this);
  if (!json) {
    result.errors.push_back(FileLabel(path) + ": " + error);
    return result;
  }
  // The path is on the stack just while its contents are compiled. Using the same template twice
  // side by side is therefore no cycle; nesting it in itself is.
  stack.push_back(key);
  ContentCompiler compiler(*this, key, scene, stack);
  std::shared_ptr<content::Plan> plan = compiler.Run(*json);
  stack.pop_back();
  if (!plan) {
    result.errors = compiler.errors();
    // Every problem is listed, up to a screenful: a file broken throughout says so in one line more.
    constexpr std::size_t kMaxReported = 50;
    // With 73 problems the list becomes 50 messages and a line saying 23 more are not shown. A
    // template's shortened list is copied into the file that nests it and counts towards that
    // file's limit.
    if (result.errors.size() > kMaxReported) {
      std::size_t more = result.errors.size() - kMaxReported;
      result.errors.resize(kMaxReported);
      result.errors.push_back(FileLabel(path) + ": " + std::to_string(more) + " more problems not shown");
    }
    return result;
  }
  // Broken files are not cached: registering the missing type or fixing the file is enough.
  cache.emplace(key, plan);
  result.value = std::move(plan);
  return result;
}

namespace {
void LogErrors(const std::vector<std::string>& errors) {
  for (const auto& e : errors) log::Error(e);
}
}  // namespace

// Checks a template and leaves its plan in the cache, so a later Instantiate does not have to read
// or compile the file. Errors are logged as well as returned.
ContentResult<bool> ContentService::Preload(std::string_view path) {
  auto plan = LoadPlan(path, false);
  LogErrors(plan.errors);
  return {plan.ok(), plan.errors};
}

GameObject* ContentService::Instantiate(std::string_view path, Transform* parent) {
  return TryInstantiate(path, parent).value;
}

ContentResult<GameObject*> ContentService::TryInstantiate(std::string_view path, Transform* parent) {
  ContentResult<GameObject*> result;
  // The parent is checked before anything is loaded, so a refused call neither reads a file nor
  // creates an object.
  if (parent && &parent->gameObject().world() != &world_) {
    result.errors.push_back(FileLabel(path) + ": the parent belongs to another world");
  } else if (parent && parent->gameObject().destroying()) {
    result.errors.push_back(FileLabel(path) + ": the parent is being destroyed");
  } else {
    auto plan = LoadPlan(path, false);
    if (plan) {
      // A template plan has one root, so the list Build returns holds exactly that object.
      result.value = Build(*plan.value, parent).front();
      return result;
    }
    result.errors = std::move(plan.errors);
  }
  LogErrors(result.errors);
  return result;
}

// Works in passes: create every object and component, then set the fields, then deactivate. A
// setter may refer to any object or component of the plan, including later ones, so none can run
// before all exist. Returns the roots in plan order.
std::vector<GameObject*> ContentService::Build(const content::Plan& plan, Transform* parent) {
  const std::size_t n = plan.nodes.size();
  std::vector<GameObject*> objects(n, nullptr);
  std::vector<std::vector<Component*>> components(n);
  std::vector<GameObject*> roots;
  {
    // Covers all the passes. Waking is held back while it is open, so components do not start with
    // half their fields set; the closing brace before the return ends it.
    World::ConstructionScope scope(world_);
    for (std::size_t i = 0; i < n; ++i) {
      const content::PlanNode& node = plan.nodes[i];
      Transform* p = node.parent < 0 ? parent : &objects[static_cast<std::size_t>(node.parent)]->transform();
      GameObject* o = world_.CreateObject(node.name, p);
      o->SetTag(node.tag);
      o->transform().SetLocalPosition(node.position);
      o->transform().SetLocalEulerAngles(node.rotation);
      o->transform().SetLocalScale(node.scale);
      if (node.parent < 0) {
        o->SetKeepAcrossLoads(node.keepAcrossLoads);
        roots.push_back(o);
      }
      objects[i] = o;
      // Keeps components[i][k] in step with node.components[k]; the next pass pairs each setter
      // with its component through these two indices.
      for (const content::PlanComponent& pc : node.components) components[i].push_back(o->AttachComponent(pc.type->Create()));
    }
    content::BuildContext context(*this, objects, components);
    for (std::size_t i = 0; i < n; ++i) {
      const content::PlanNode& node = plan.nodes[i];
      for (std::size_t k = 0; k < node.components.size(); ++k) {
        const content::PlanComponent& pc = node.components[k];
        // Set again for each component, because the override loop leaves the base of the last
        // override behind.
        context.SetBase(node.scopeBase);
        try {
          if (pc.apply) (*pc.apply)(*components[i][k], context);
          for (const content::PlanOverride& o : pc.overrides) {
            context.SetBase(o.scopeBase);
            (*o.apply)(*components[i][k], context);
          }
        } catch (const std::exception& e) {
          log::Error(FileLabel(plan.path) + ": object '" + node.name + "', component '" + pc.type->name() +
                     "': setting a field threw: " + e.what());
        }
        if (!pc.enabled) components[i][k]->SetEnabled(false);
      }
    }
    // Deactivating last: every object exists and is filled in, and nothing has woken yet.
    for (std::size_t i = 0; i < n; ++i)
      if (!plan.nodes[i].active) objects[i]->SetActive(false);
  }
  return roots;
}

// The file is loaded and checked now, but the current scene stays until OnEndOfFrame, so game code
// can call this in the middle of a frame. A second successful call in the same frame replaces the
// first; a failed one leaves an earlier request waiting.
bool ContentService::LoadScene(std::string_view path) {
  auto plan = LoadPlan(path, true);
  if (!plan) {
    LogErrors(plan.errors);
    return false;
  }
  pendingScene_ = plan.value;
  return true;
}

bool ContentService::LoadSceneImmediate(std::string_view path) {
  auto plan = LoadPlan(path, true);
  if (!plan) {
    LogErrors(plan.errors);
    return false;
  }
  // Drops a scene requested earlier with LoadScene, which would otherwise replace this one at the
  // end of the frame. A failed load returns before this line and leaves that request alone.
  pendingScene_.reset();
  // Asked again here because a plan taken from the cache involves no reading, and so no earlier
  // check. Stopping at this point leaves the current scene in place.
  if (StopRequested()) {
    log::Error(FileLabel(path) + ": " + kLoadStopped);
    return false;
  }
  ReplaceScene(plan.value);
  return true;
}

// Unloads before building, so the unload does not touch the new objects. The scene path is stored
// before the event is raised, so that handlers see the new scene as the current one.
void ContentService::ReplaceScene(const std::shared_ptr<const content::Plan>& plan) {
  world_.UnloadScene();
  Build(*plan, nullptr);
  currentScene_ = plan->path;
  sceneLoaded.Raise(currentScene_);
}

void ContentService::OnEndOfFrame() {
  if (!pendingScene_) return;
  // The request is taken out before the scene is replaced. A sceneLoaded handler that calls
  // LoadScene then leaves a new request for the next end of frame, and clearing afterwards would
  // lose it. The local pointer also keeps the plan alive while it is built.
  auto plan = std::move(pendingScene_);
  pendingScene_.reset();
  ReplaceScene(plan);
}

// ---------------------------------------------------------------- TemplateRef

bool TemplateRef::Load() const {
  // An empty reference is turned away before service_ is used, here and in Instantiate.
  if (empty()) {
    log::Error("TemplateRef: no template set");
    return false;
  }
  return service_->Preload(path_).ok();
}

GameObject* TemplateRef::Instantiate(Transform* parent) const {
  if (empty()) {
    log::Error("TemplateRef: no template set");
    return nullptr;
  }
  return service_->Instantiate(path_, parent);
}

}  // namespace engine
