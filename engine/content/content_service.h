#pragma once
// Templates ("prefabs") and scenes from the JSON files under the content root (content/FORMAT.md
// describes the files for designers).
//
// "Levels/Level_3" names <root>/Levels/Level_3.json. A file is read, checked completely and
// cached on first use: unknown component types or fields, wrong value types, references that
// lead nowhere, template cycles and malformed JSON are all reported (file, object path and field
// in every line, each also logged as an error) before a single object exists, so a broken
// template never half-instantiates. Building runs under a World::ConstructionScope: the whole
// tree is made, every field and reference is set, and only then do the active components wake
// and enable, in tree order, before Instantiate returns.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/component_registry.h"
#include "engine/content/template_ref.h"
#include "engine/core/event.h"
#include "engine/core/result.h"
#include "engine/core/world.h"

namespace engine {

// Where content lives; an empty root means DefaultContentRoot().
struct ContentDef {
  std::filesystem::path root;
};

// $VARNHOLD_CONTENT_ROOT when set, else the nearest "content" folder holding FORMAT.md beside the
// executable or above it (a build tree inside the repository finds the repository's content/),
// else "content" relative to the working directory.
std::filesystem::path DefaultContentRoot();

// The outcome of a content operation: the value, or the errors that prevented it.
template <class T>
using ContentResult = Result<T>;

namespace content {
struct Plan;
}

class ContentService : public WorldService {
 public:
  explicit ContentService(World& world);
  ~ContentService() override;

  // The component types content files may use; modules register theirs here.
  ComponentRegistry& registry() { return registry_; }
  const ComponentRegistry& registry() const { return registry_; }

  // Sets the content root; cached templates are dropped.
  void Configure(const ContentDef& def);
  const std::filesystem::path& root() const { return root_; }

  // Reads and checks a template now (cached afterwards); the errors when it is broken.
  ContentResult<bool> Preload(std::string_view path);
  // Builds template `path` under `parent` (nullptr: a new root), woken and enabled; its root,
  // or nullptr with the errors logged.
  GameObject* Instantiate(std::string_view path, Transform* parent = nullptr);
  // As Instantiate, returning the errors as well.
  ContentResult<GameObject*> TryInstantiate(std::string_view path, Transform* parent = nullptr);
  // Builds the template and returns its root's T; nullptr on error or when the root has no T
  // (that copy is then destroyed at the end of the frame).
  template <class T>
  T* Instantiate(std::string_view path, Transform* parent = nullptr);

  // Replaces the loaded scene with scene file `path`. The file is checked now (false and nothing
  // changes when it is broken); the swap itself happens at the end of the current frame, after
  // the end-of-frame routines: every root not kept across loads is destroyed and the new roots
  // are built, so the next frame starts in the new scene. A later call in the same frame wins.
  // Deferring keeps the caller (a button, a routine of the old scene) alive until its frame ends.
  bool LoadScene(std::string_view path);
  // Replaces the scene at once; for start-up and tools, never from a callback of an object of
  // the scene being replaced.
  bool LoadSceneImmediate(std::string_view path);
  // True while a LoadScene waits for the end of the frame.
  bool sceneLoadPending() const { return pendingScene_ != nullptr; }
  // Path of the scene loaded last ("" before the first).
  const std::string& currentScene() const { return currentScene_; }
  // Raised after a scene was built, with its path.
  Event<const std::string&> sceneLoaded;

  // The value in asset file `path` (a material), shared with every field and caller naming the
  // same file: read and checked on first use, cached afterwards. nullptr with the errors (also
  // logged) when the file is missing or broken, or V is not a registered asset type.
  template <class V>
  ContentResult<std::shared_ptr<V>> LoadAsset(std::string_view path);

  // Forgets every parsed file, so edited files are read again. Values already handed out stay
  // as they are; the next load of the same path makes a new one.
  void ClearCache();
  // A test polled while files are read and checked (the application's quit request): when it
  // holds, the load stops with the error "loading stopped" and nothing is built.
  void SetStopCheck(std::function<bool()> stop) { stopCheck_ = std::move(stop); }
  bool StopRequested() const { return stopCheck_ && stopCheck_(); }

 private:
  friend class TemplateRef;
  friend class ContentCompiler;
  friend std::shared_ptr<void> content::LoadAsset(content::CompileContext&, std::type_index, const std::string&);

  ContentResult<std::shared_ptr<void>> LoadAssetErased(std::type_index type, std::string_view path);
  ContentResult<std::shared_ptr<const content::Plan>> LoadPlan(std::string_view path, bool scene,
                                                               std::vector<std::string>& stack);
  ContentResult<std::shared_ptr<const content::Plan>> LoadPlan(std::string_view path, bool scene);
  std::vector<GameObject*> Build(const content::Plan& plan, Transform* parent);
  void ReplaceScene(const std::shared_ptr<const content::Plan>& plan);
  void OnEndOfFrame();

  World& world_;
  ComponentRegistry registry_;
  std::filesystem::path root_;
  std::map<std::string, std::shared_ptr<const content::Plan>, std::less<>> templates_;
  std::map<std::string, std::shared_ptr<const content::Plan>, std::less<>> scenes_;
  std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void>> assets_;
  std::vector<std::string> loadingAssets_;  // files being read, to refuse an asset that names itself
  std::shared_ptr<const content::Plan> pendingScene_;
  std::string currentScene_;
  EventToken endOfFrameToken_ = 0;
  std::function<bool()> stopCheck_;
};

template <class T>
T* ContentService::Instantiate(std::string_view path, Transform* parent) {
  GameObject* root = Instantiate(path, parent);
  if (!root) return nullptr;
  if (T* t = root->GetComponent<T>()) return t;
  log::Error(std::string(path) + ": the root object has no component of the requested type");
  world_.Destroy(root);
  return nullptr;
}

template <class V>
ContentResult<std::shared_ptr<V>> ContentService::LoadAsset(std::string_view path) {
  ContentResult<std::shared_ptr<void>> erased = LoadAssetErased(typeid(V), path);
  for (const auto& e : erased.errors) log::Error(e);
  return {std::static_pointer_cast<V>(erased.value), std::move(erased.errors)};
}

template <class T>
T* TemplateRef::Instantiate(Transform* parent) const {
  if (empty()) return nullptr;
  return service_->Instantiate<T>(path_, parent);
}

}  // namespace engine
