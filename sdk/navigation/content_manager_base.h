#pragma once
// The base of the three layer managers: maps content types to views, keeps the one active view
// and its record, and raises events as screens open and close.
//
// Order of one screen: Initialize (Opening, ActiveViewChanged) -> the layer manager opens the view
// -> the view's OnOpened -> ContentOpened (Opened) -> the caller's open callback. Closing: Close
// (Closing) -> the view closes and calls OnClosed -> ContentClosed (active view cleared, Closed)
// -> the caller's close callback, which therefore sees the manager empty.

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "sdk/navigation/content_base.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/utils/serializable_dictionary.h"

namespace KelvoNavigation {

// Content type -> view.
using ContentDefinitionDictionary =
    KelvoUtils::SerializableDictionary::SerializableDictionary<std::string, engine::Handle<Models::ContentBase>>;
// Variation name -> content definitions.
using UiVariationsDictionary =
    KelvoUtils::SerializableDictionary::SerializableDictionary<std::string, ContentDefinitionDictionary>;

inline constexpr const char* kDefaultVariation = "Default";

class ContentManagerBase : public engine::Component {
 public:
  ContentManagerBase();

  // Designer table; holds one empty "Default" variation until the scene's data replaces it.
  UiVariationsDictionary Variations;

  // The record and view shown now; both null while nothing is shown.
  const std::shared_ptr<Models::ContentParams>& ActiveParams() const { return _activeParams; }
  Models::ContentBase* ActiveView() const { return _activeView.get(); }

  // Each carries the content type concerned.
  engine::EventSink<const std::string&> Opening() { return _opening.Sink(); }
  engine::EventSink<const std::string&> Opened() { return _opened.Sink(); }
  engine::EventSink<const std::string&> Closing() { return _closing.Sink(); }
  engine::EventSink<const std::string&> Closed() { return _closed.Sink(); }
  engine::EventSink<const std::string&> ActiveViewChanged() { return _activeViewChanged.Sink(); }

  // The content-type table of the selected ("Default") variation.
  const ContentDefinitionDictionary& Definitions() const;
  // The view of class T, or null when none is defined.
  template <class T>
  T* GetDefinition() const {
    auto it = _typeDictionary.find(typeid(T));
    if (it == _typeDictionary.end()) return nullptr;
    const engine::Handle<Models::ContentBase>* view = Definitions().Find(it->second);
    return view ? dynamic_cast<T*>(view->get()) : nullptr;
  }
  // Adds a view at run time; an existing type keeps its first view.
  void AddDefinition(const std::string& contentType, Models::ContentBase* view,
                     const std::string& variation = kDefaultVariation);

  // Raises Closing when a view is active; the layer managers close the view.
  virtual void Close();
  // Closes the active view and runs `action` one physics time step after it reported closed (at
  // once when nothing is shown).
  void CloseAndDo(std::function<void()> action);
  // True when a view is active and its content type equals `contentType`.
  bool CompareActiveContentType(const std::string& contentType) const;

 protected:
  void Start() override;
  void OnDestroy() override;
  // Makes the view of params->ContentType the active one; null (logged) when it cannot.
  virtual Models::ContentBase* Initialize(std::shared_ptr<Models::ContentParams> params);
  // The active view reported open.
  virtual void ContentOpened();
  // The active view reported closed.
  virtual void ContentClosed(bool isSuccess);
  // The view defined for a content type, or null.
  Models::ContentBase* FindDefinition(const std::string& contentType) const;

  KelvoLog::KelLog Log{"ContentManagerBase", KelvoLog::DebugLevels::Info};

 private:
  void OnClosedForCloseAndDo(const std::string& contentType);
  void Unsubscribe(Models::ContentBase* view);

  std::unordered_map<std::type_index, std::string> _typeDictionary;
  std::shared_ptr<Models::ContentParams> _activeParams;
  engine::Handle<Models::ContentBase> _activeView;
  std::function<void()> _doAfterCloseAction;
  ContentDefinitionDictionary _noDefinitions;
  engine::Event<const std::string&> _opening;
  engine::Event<const std::string&> _opened;
  engine::Event<const std::string&> _closing;
  engine::Event<const std::string&> _closed;
  engine::Event<const std::string&> _activeViewChanged;
};

}  // namespace KelvoNavigation
